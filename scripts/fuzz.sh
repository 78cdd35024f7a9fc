#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build folder and runs each one for a
# bounded time on a copy of its seed corpus in a temporary folder. Exits non-zero on a finding.
#   ADRIO_FUZZ_BUILD_DIR  build folder (default build-fuzz)
#   ADRIO_FUZZ_SECONDS    time per target (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${ADRIO_FUZZ_BUILD_DIR:-build-fuzz}"
seconds="${ADRIO_FUZZ_SECONDS:-60}"
targets=(fuzz_settings_file)

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja \
  -DADRIO_FUZZ=ON -DADRIO_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" --target "${targets[@]}"

work="$(mktemp -d "${TMPDIR:-/tmp}/adrio-fuzz.XXXXXX")"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=0
for target in "${targets[@]}"; do
  corpus="$work/$target/corpus"
  mkdir -p "$corpus" "$work/$target/findings"
  if [ -d "tests/fuzz_corpus/$target" ]; then
    cp -R "tests/fuzz_corpus/$target/." "$corpus/"
  fi
  echo "== $target for ${seconds}s"
  # The fuzzer's running commentary goes to a log; its end (the summary, or a crash report) is shown.
  if ! (cd "$work/$target" && "$OLDPWD/$build_dir/fuzz/$target" -max_total_time="$seconds" \
          -print_final_stats=1 -artifact_prefix="$work/$target/findings/" "$corpus" \
          > "$work/$target/fuzz.log" 2>&1); then
    tail -n 80 "$work/$target/fuzz.log" >&2
    echo "$target: finding kept in $work/$target/findings" >&2
    failed=1
  else
    tail -n 15 "$work/$target/fuzz.log"
  fi
done

if [ "$failed" -eq 0 ]; then
  rm -rf "$work"
fi
exit "$failed"
