#!/usr/bin/env bash
# Installs what building and testing need on Debian 12 (through sudo when not root), then
# configures and builds into build/. Extra arguments go to cmake's configure step.
#   ADRIO_BUILD_DIR             build folder (default build)
#   ADRIO_SETUP_CONFIGURE_ONLY  1: configure without building
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
  libcurl4-openssl-dev libssl-dev libc-ares-dev libsqlite3-dev sqlite3
  qtkeychain-qt6-dev libsecret-1-0 dbus-daemon python3-dbus python3-gi
  clang libclang-rt-14-dev
  python3 python3-aiosmtpd python3-pyftpdlib python3-openssl openssl
  openssh-server openssh-client chromium
  postfix sasl2-bin iproute2
  xvfb xauth x11-utils xdotool trayer imagemagick
  libglib2.0-bin
  nginx-light
  fonts-noto-cjk fonts-inconsolata
  locales
  dpkg-dev appstream desktop-file-utils lintian man-db
  mmdebstrap
)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  # The mail tests start Postfix instances of their own: the system's stays unconfigured and
  # is not started by the installation.
  echo "postfix postfix/main_mailer_type select No configuration" | $sudo debconf-set-selections
  policy=/usr/sbin/policy-rc.d
  own_policy=""
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" > /dev/null
    $sudo chmod 755 "$policy"
    own_policy=1
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  [ -z "$own_policy" ] || $sudo rm -f "$policy"
fi

# The tests check that no text follows a locale whose decimal separator is a comma.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

# The package test reads the Japanese manual page in a Japanese locale.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  $sudo localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi

build_dir="${ADRIO_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja "$@"
if [ "${ADRIO_SETUP_CONFIGURE_ONLY:-0}" != 1 ]; then
  cmake --build "$build_dir" -j"$(nproc)"
fi
