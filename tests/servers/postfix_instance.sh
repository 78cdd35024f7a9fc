#!/bin/sh
# A Postfix instance of its own in DIR (configuration, queue, mailboxes, log), run in the
# foreground until it is killed. Run it as root inside a network namespace of its own: it
# listens on 127.0.0.1 ports 587 (STARTTLS required, then AUTH) and 465 (TLS from the first
# byte, then AUTH). USER@example.jp logs in with PASSWORD (Cyrus SASL, sasldb) and may send;
# mail for to@example.jp lands in DIR/mail/example.jp/to/ (Maildir). EHLO names that are not
# fully qualified are refused.
#   postfix_instance.sh DIR CERT KEY USER PASSWORD
set -eu
dir=$1 cert=$2 key=$3 user=$4 password=$5

ip link set lo up
mkdir -p "$dir/etc/sasl" "$dir/sasl" "$dir/queue" "$dir/data" "$dir/mail"
chown postfix "$dir/data"
chown postfix "$dir/mail"

printf '%s\n' "$password" | saslpasswd2 -p -c -f "$dir/sasl/sasldb2" -u example.jp "$user"
chown postfix "$dir/sasl/sasldb2"
# The Cyrus configuration is looked for in the configuration folder.
cat > "$dir/etc/sasl/smtpd.conf" <<CONF
pwcheck_method: auxprop
auxprop_plugin: sasldb
sasldb_path: $dir/sasl/sasldb2
mech_list: PLAIN LOGIN
CONF

printf 'to@example.jp example.jp/to/\n' > "$dir/etc/vmailbox"

cat > "$dir/etc/main.cf" <<CONF
compatibility_level = 3.6
queue_directory = $dir/queue
data_directory = $dir/data
mail_owner = postfix
setgid_group = postdrop
myhostname = mx.example.jp
mydomain = example.jp
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
maillog_file = $dir/maillog
maillog_file_prefixes = $dir
smtp_dns_support_level = disabled
disable_dns_lookups = yes
smtpd_helo_required = yes
smtpd_helo_restrictions = reject_non_fqdn_helo_hostname
smtpd_relay_restrictions = permit_sasl_authenticated, reject
smtpd_recipient_restrictions = permit_sasl_authenticated, reject
smtpd_sasl_auth_enable = yes
smtpd_sasl_type = cyrus
smtpd_sasl_path = smtpd
smtpd_sasl_local_domain = example.jp
smtpd_sasl_authenticated_header = yes
smtpd_tls_cert_file = $cert
smtpd_tls_key_file = $key
smtpd_tls_auth_only = yes
virtual_mailbox_domains = example.jp
virtual_mailbox_base = $dir/mail
virtual_mailbox_maps = texthash:$dir/etc/vmailbox
virtual_uid_maps = static:$(id -u postfix)
virtual_gid_maps = static:$(id -g postfix)
alias_maps =
alias_database =
notify_classes =
CONF

cat > "$dir/etc/master.cf" <<'CONF'
127.0.0.1:587 inet n - n - - smtpd
  -o smtpd_tls_security_level=encrypt
127.0.0.1:465 inet n - n - - smtpd
  -o smtpd_tls_wrappermode=yes
pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
smtp      unix  -       -       n       -       -       smtp
relay     unix  -       -       n       -       -       smtp
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
local     unix  -       n       n       -       -       local
virtual   unix  -       n       n       -       -       virtual
lmtp      unix  -       -       n       -       -       lmtp
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
tlsmgr    unix  -       -       n       1000?   1       tlsmgr
CONF

postfix -c "$dir/etc" check
exec postfix -c "$dir/etc" start-fg
