#!/usr/bin/env bash
# Runs the tests under strace and lists every connect(2), and every send with an address of its
# own (sendto, sendmsg, sendmmsg), that aims anywhere but this machine: loopback (127.0.0.0/8,
# ::1, ::ffff:127.0.0.0/104, and the unspecified 0.0.0.0 and ::, which also reach this machine), a local socket (AF_UNIX, AF_NETLINK) or AF_UNSPEC (which only
# dissolves a socket's association); each with the program that made it.
# Exit status 0 when there is none, 1 when there is one, 2 when the tests could not be traced.
# Extra arguments go to ctest (for example -R test_once). The trace stays in the folder printed.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${ADRIO_BUILD_DIR:-build}"
command -v strace > /dev/null || { echo "strace is not installed" >&2; exit 2; }
[ -f "$build_dir/CTestTestfile.cmake" ] || { echo "no tests in $build_dir: run scripts/setup.sh first" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/adrio-connect.XXXXXX")"
trace="$work/connect.trace"

set +e
strace -f -qq -s 200 -e trace=connect,sendto,sendmsg,sendmmsg,execve,clone,clone3,fork,vfork -o "$trace" \
  ctest --test-dir "$build_dir" -j8 --output-on-failure "$@" > "$work/ctest.log" 2>&1
tests_status=$?
set -e
tail -n 3 "$work/ctest.log"
[ "$tests_status" -eq 0 ] || echo "(the tests themselves failed: see $work/ctest.log)"

python3 - "$trace" <<'PY'
import ipaddress, re, sys

# Where a call sends: every IPv4 or IPv6 socket address in it.
inet = re.compile(r'sa_family=AF_INET, sin_port=htons\(\d+\), sin_addr=inet_addr\("([0-9.]+)"\)'
                  r'|sa_family=AF_INET6, [^}]*?inet_pton\(AF_INET6, "([0-9a-fA-F:.]+)"')
other_family = re.compile(r'sa_family=(AF_[A-Z0-9]+)')
local_families = {'AF_UNIX', 'AF_NETLINK', 'AF_UNSPEC', 'AF_INET', 'AF_INET6'}
line_re = re.compile(r'^(\d+)\s+(.*)$')

def is_loopback(text):
    address = ipaddress.ip_address(text)
    if isinstance(address, ipaddress.IPv6Address) and address.ipv4_mapped:
        address = address.ipv4_mapped
    # The unspecified address as a destination is this machine itself (the kernel delivers it
    # on loopback): OpenSSH's sshd connects a socket to it, for one.
    return address.is_loopback or address.is_unspecified

program = {}      # pid -> what it runs: its last execve, or its parent's
calls = 0
outside = []
unfinished = {}   # pid -> a call beyond this machine whose result comes on a later line
# A call the kernel refused for want of a route sent nothing: no packet left the machine.
unreachable = re.compile(r'= -1 ENETUNREACH ')
with open(sys.argv[1], errors='replace') as trace:
    for raw in trace:
        m = line_re.match(raw.rstrip('\n'))
        if not m:
            continue
        pid, call = int(m.group(1)), m.group(2)
        if call.startswith('execve(') and call.endswith(') = 0'):
            args = re.search(r'\[(.*?)\]', call)
            program[pid] = args.group(1)[:160] if args else call[:160]
        elif re.match(r'(clone3?|v?fork)\(', call) or re.match(r'<\.\.\. (clone3?|v?fork) resumed>', call):
            child = re.search(r'= (\d+)$', call)
            if child:
                program[int(child.group(1))] = program.get(pid, '?')
        elif re.match(r'(connect|sendto|sendmsg|sendmmsg)\(', call):
            calls += 1
            families = other_family.findall(call)
            addresses = [a or b for a, b in inet.findall(call)]
            # An internet address this script cannot read counts as one beyond this machine.
            unread = sum(f in ('AF_INET', 'AF_INET6') for f in families) != len(addresses)
            if set(families) - local_families or unread or not all(is_loopback(a) for a in addresses):
                if call.endswith('<unfinished ...>'):
                    unfinished[pid] = call
                elif not unreachable.search(call):
                    outside.append(f'{pid} [{program.get(pid, "?")}]\n    {call[:400]}')
        elif re.match(r'<\.\.\. (connect|sendto|sendmsg|sendmmsg) resumed>', call) and pid in unfinished:
            started = unfinished.pop(pid)
            if not unreachable.search(call):
                outside.append(f'{pid} [{program.get(pid, "?")}]\n    {started[:400]} ... {call[-80:]}')
print(f'connect and send calls traced: {calls} (trace: {sys.argv[1]})')
if calls == 0:
    print('no call was traced: strace did not follow the tests', file=sys.stderr)
    sys.exit(2)
outside += [f'{pid} [{program.get(pid, "?")}]\n    {call[:400]} (no result traced)' for pid, call in unfinished.items()]
if outside:
    print(f'{len(outside)} calls aim beyond this machine:')
    print('\n'.join(outside))
    sys.exit(1)
print('every connect and send stays on this machine')
PY
