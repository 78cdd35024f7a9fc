#!/usr/bin/env bash
# Proves README's set-up on a fresh Debian 12: makes a minimal bookworm root with mmdebstrap
# (the apt variant: essential packages and apt, nothing else), copies the project's tracked
# files into it, and runs scripts/setup.sh there whole, which installs what is missing and
# builds everything, then checks that the program it built starts. A package missing from
# setup.sh's list fails here, though this machine may have it. Needs root and mmdebstrap.
#   ADRIO_FRESH_ROOT  keep the root in this folder (default: a temporary one, removed after)
set -euo pipefail
cd "$(dirname "$0")/.."

# The machine's own Debian sources, when it has them, so the root reaches the same mirror.
mirror=/etc/apt/sources.list.d/debian.sources
[ -f "$mirror" ] || mirror=http://deb.debian.org/debian

root="${ADRIO_FRESH_ROOT:-}"
own_root=""
if [ -z "$root" ]; then
  root="$(mktemp -d "${TMPDIR:-/tmp}/adrio-fresh.XXXXXX")"
  own_root=1
  trap 'rm -rf "$root"' EXIT
fi
rm -rf "$root"

source_tar="$(mktemp "${TMPDIR:-/tmp}/adrio-source.XXXXXX.tar")"
trap 'rm -f "$source_tar"; [ -z "$own_root" ] || rm -rf "$root"' EXIT
# The files of the checkout as they are now, tracked ones alone: no build folder comes along.
git ls-files -z | tar --null --files-from=- -cf "$source_tar"

# The hooks run with /proc, /sys and /dev mounted in the root and unmounted after.
mmdebstrap --variant=apt --quiet \
  --customize-hook='mkdir -p "$1/root/adrio"' \
  --customize-hook="tar -xf '$source_tar' -C \"\$1/root/adrio\"" \
  --customize-hook='chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 /root/adrio/scripts/setup.sh' \
  --customize-hook='chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 /root/adrio/build/adrio/adrio --help > /dev/null' \
  bookworm "$root" "$mirror"
echo "fresh Debian 12: scripts/setup.sh installed, built everything, and the program starts"
