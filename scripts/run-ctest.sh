#!/usr/bin/env bash
# Runs one build folder's tests in parallel.
#   scripts/run-ctest.sh BUILD_DIR [ctest options…]
# A test that fails fails the run, even if it would pass when run again: a retry would hide a
# fault that shows only under load. The one exception is a test declared in
# scripts/real-time-tests.txt, which measures real time against a real device (the audio server)
# and can miss its deadline when the machine is busy: ctest labels it real-time (see
# cmake/test_programs.cmake), and when every failed test carries that label, they are run again
# one at a time; those that pass then are named at the end, and one that fails again fails the run.
# The verdict also goes to the file WYR_TEST_SUMMARY names, if any, which test.sh prints last.
set -uo pipefail
dir=$1
shift
failed_tests() {
  { cut -d: -f2 "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || true; } | sort
}
say() {
  echo "run-ctest.sh: $dir: $*" >&2
  if [ -n "${WYR_TEST_SUMMARY:-}" ]; then echo "$dir: $*" >>"$WYR_TEST_SUMMARY"; fi
}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@" && exit 0
failed=$(failed_tests)
if [ -z "$failed" ]; then
  say "FAILED, and ctest names no failed test (see the output above)"
  exit 1
fi
real_time=$(ctest --test-dir "$dir" -N -L '^real-time$' "$@" | sed -n 's/^ *Test *#[0-9]*: //p' | sort)
others=$(comm -23 <(echo "$failed") <(echo "$real_time") | paste -sd' ' -)
if [ -n "$others" ]; then
  say "FAILED: $others"
  exit 1
fi
once=$(echo "$failed" | paste -sd' ' -)
echo "run-ctest.sh: real-time tests failed in the parallel run: $once; running them again one at a time" >&2
if ctest --test-dir "$dir" --output-on-failure --rerun-failed "$@"; then
  say "real-time tests that passed only when run again alone: $once"
  exit 0
fi
say "FAILED: $(failed_tests | paste -sd' ' -)"
exit 1
