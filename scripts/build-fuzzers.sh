#!/bin/sh
# Builds the libFuzzer targets in build-fuzz/ with clang, and with a number of seconds runs each
# of them that long from its seed corpus (tools/fuzz-*/corpus/NAME, when there is one) into a
# scratch corpus under build-fuzz/corpus/, JOBS targets at a time. A finding fails the script
# and shows the end of that target's log; its input is left in build-fuzz/findings/.
#   scripts/build-fuzzers.sh          build only
#   scripts/build-fuzzers.sh 60       build, then run each target for 60 s
set -eu
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
cd "$(dirname "$self")/.."
build=build-fuzz

# One target's run (the script calls itself so: --run BINARY SECONDS); its lines are printed
# together at its end, so that runs side by side do not mix them.
if [ "${1:-}" = --run ]; then
  binary=$2
  seconds=$3
  name=$(basename "$binary")
  source_dir=tools/$(basename "$(dirname "$binary")")
  corpus=$build/corpus/$name
  mkdir -p "$corpus"
  seeds=
  [ -d "$source_dir/corpus/$name" ] && seeds=$source_dir/corpus/$name
  dict=
  [ -f "$source_dir/$name.dict" ] && dict=-dict=$source_dir/$name.dict
  # shellcheck disable=SC2086
  if ! "$binary" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$name-" $dict "$corpus" $seeds 2>"$build/$name.log"; then
    printf '== %s: %s s: FAILED\n%s\n' "$name" "$seconds" "$(tail -40 "$build/$name.log")"
    exit 1
  fi
  printf '== %s: %s s\n%s\n' "$name" "$seconds" "$(grep -E "Done [0-9]+ runs" "$build/$name.log")"
  exit 0
fi

seconds=${1:-0}
jobs=${JOBS:-4}
# As in test.sh: Ninja for a new build folder.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DWYR_FUZZERS=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
cmake --build "$build" -j"$jobs" --target fuzzers

[ "$seconds" -gt 0 ] || exit 0
mkdir -p "$build/findings"
for binary in "$build"/tools/fuzz-*/fuzz-*; do
  [ -x "$binary" ] && [ -f "$binary" ] && echo "$binary"
done | xargs -P "$jobs" -I{} sh "$self" --run {} "$seconds"
