#!/usr/bin/env bash
# Builds the program and the bench programs in their own build folder, then measures the
# program, installed into a prefix of the bench's own, against a bare Qt Widgets window under
# Xvfb and prints one table. Runs as root: each instance runs as a system user of its own.
#   bench/run.sh            five runs of each figure, a minute of idle, a soak of 1000 cycles,
#                           15 pairs of adrio --once and curl
#   bench/run.sh --short    one run, 10 s of idle, 50 cycles, 3 pairs: keeps the bench working (CI)
#   ADRIO_BENCH_BUILD_DIR   build folder (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${ADRIO_BENCH_BUILD_DIR:-build-bench}"
measure=(--runs 5 --idle-seconds 60 --soak-cycles 1000 --once-pairs 15)
if [ "${1:-}" = "--short" ]; then
  measure=(--runs 1 --idle-seconds 10 --soak-cycles 50 --once-pairs 3)
fi

# The build type of the shipped program (the project's default). Everything is built, as
# bench.py installs the program from this folder with cmake --install.
cmake -S . -B "$build_dir" -G Ninja -DADRIO_BUILD_BENCH=ON -DADRIO_BUILD_TESTS=OFF -DADRIO_SANITIZE=OFF >/dev/null
cmake --build "$build_dir" -j"$(nproc)"

echo "- machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) cores," \
  "$(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo); $(uname -sr);" \
  "Qt $(pkg-config --modversion Qt6Core 2>/dev/null || echo '?'); $(. /etc/os-release && echo "$PRETTY_NAME")"
echo "- date: $(date -u '+%Y-%m-%d %H:%M UTC'); Xvfb 1024x768x24 without a window manager"
echo
xvfb-run -a -s "-screen 0 1024x768x24" /usr/bin/python3 bench/bench.py \
  --build-dir "$build_dir" "${measure[@]}"

# The IPv6 reading from the interface, in a network namespace of its own that holds as many
# addresses as a busy PC (a veth pair, each end with a global, a unique local, a deprecated and
# a link-local address, 40 more global ones, a default route).
echo
if unshare -rn true 2>/dev/null; then
  read -r median p99 longest address < <(unshare -rn sh -c '
    ip link set lo up && ip link add veth0 type veth peer name veth1 &&
    ip link set veth0 up && ip link set veth1 up &&
    for end in veth0 veth1; do
      ip -6 addr add fd00:5::25/64 dev $end nodad &&
      ip -6 addr add 2001:db8:5::99/64 dev $end nodad preferred_lft 0 || exit 1
    done &&
    for i in $(seq 1 40); do ip -6 addr add 2001:db8:6::$i/64 dev veth1 nodad || exit 1; done &&
    ip -6 addr add 2001:db8:5::25/64 dev veth0 nodad &&
    ip -6 route add default via 2001:db8:5::1 dev veth0 &&
    exec "$0" 2000' "$build_dir/bench/ipv6_reading")
  met=no
  awk -v v="$p99" 'BEGIN { exit !(v < 1000) }' && met=yes
  echo "| figure | アドリオ | target | met | note |"
  echo "|---|---:|---|---|---|"
  echo "| a cycle's IPv6 reading from the interface (window's thread) | ${median} µs | < 1 ms | ${met} | 99th percentile ${p99} µs, longest ${longest} µs of 2000; read ${address} |"
else
  echo "(no network namespace here: the IPv6 reading is not measured)"
fi
