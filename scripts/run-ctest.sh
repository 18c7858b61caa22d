#!/usr/bin/env bash
# Runs one build folder's tests in parallel; those that fail are run once more, one at a time.
#   scripts/run-ctest.sh BUILD_DIR [ctest options…]
# The tests that play into and capture from the audio server, and those with real deadlines, can
# miss them when the machine is busy with the decoder's tests (much more so in a sanitizer build).
# A test that passes only on its own is named at the end; one that fails again fails the run.
# Both lines also go to the file WYR_TEST_SUMMARY names, if any, which test.sh prints last.
set -uo pipefail
dir=$1
shift
failed_tests() {
  { cut -d: -f2 "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || true; } | paste -sd' ' -
}
say() {
  echo "run-ctest.sh: $dir: $*" >&2
  if [ -n "${WYR_TEST_SUMMARY:-}" ]; then echo "$dir: $*" >>"$WYR_TEST_SUMMARY"; fi
}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@" && exit 0
once=$(failed_tests)
echo "run-ctest.sh: failed in the parallel run: $once; running them again one at a time"
if ctest --test-dir "$dir" --output-on-failure --rerun-failed "$@"; then
  say "passed only when run again alone: $once"
  exit 0
fi
say "FAILED: $(failed_tests)"
exit 1
