#!/bin/sh
# Builds the libFuzzer targets in build-fuzz/ with clang, and with a number of seconds runs each
# of them that long from its seed corpus (tools/fuzz-*/corpus/NAME, when there is one) into a
# scratch corpus under build-fuzz/corpus/. A finding stops the script with the target's status;
# its input is left in build-fuzz/findings/.
#   scripts/build-fuzzers.sh          build only
#   scripts/build-fuzzers.sh 60       build, then run each target for 60 s
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-0}
jobs=${JOBS:-4}
build=build-fuzz
# As in test.sh: Ninja for a new build folder.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DWYR_FUZZERS=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
cmake --build "$build" -j"$jobs" --target fuzzers

[ "$seconds" -gt 0 ] || exit 0
mkdir -p "$build/findings"
for binary in "$build"/tools/fuzz-*/fuzz-*; do
  [ -x "$binary" ] && [ -f "$binary" ] || continue
  name=$(basename "$binary")
  source_dir=tools/$(basename "$(dirname "$binary")")
  corpus=$build/corpus/$name
  mkdir -p "$corpus"
  seeds=
  [ -d "$source_dir/corpus/$name" ] && seeds=$source_dir/corpus/$name
  dict=
  [ -f "$source_dir/$name.dict" ] && dict=-dict=$source_dir/$name.dict
  echo "== $name: $seconds s"
  # shellcheck disable=SC2086
  "$binary" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$name-" $dict "$corpus" $seeds 2>"$build/$name.log" || {
    tail -40 "$build/$name.log"
    exit 1
  }
  grep -E "Done [0-9]+ runs" "$build/$name.log"
done
