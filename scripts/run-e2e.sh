#!/usr/bin/env bash
# Runs the front end's end-to-end tests.
#   scripts/run-e2e.sh           (from anywhere; WYR_DECODER_BIN names the program to test)
# As in scripts/run-ctest.sh, a failed test fails the run, unless it is declared in
# scripts/real-time-tests.txt (as "FILE: FULL NAME", the form the run prints it in): when every
# failed test is such a one, their files are run once more, a pass then is named at the end, and
# a failure again fails the run. The verdict and the failed tests' names go to the file
# WYR_TEST_SUMMARY names, so the last lines of a long run say which test it was.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../desktop/ui"
real_time_list=../../scripts/real-time-tests.txt
report=$(mktemp)
trap 'rm -f "$report"' EXIT

say() {
  echo "run-e2e.sh: $*" >&2
  if [ -n "${WYR_TEST_SUMMARY:-}" ]; then echo "end-to-end: $*" >>"$WYR_TEST_SUMMARY"; fi
}
# Prints the failed tests of the last run's JSON report, "file: test name" a line (files: names only).
failed_in_report() {
  node -e '
    const { readFileSync } = require("node:fs");
    const { relative } = require("node:path");
    let report;
    try { report = JSON.parse(readFileSync(process.argv[1], "utf8")); } catch { process.exit(0); }
    for (const file of report.testResults ?? []) {
      const name = relative(process.cwd(), file.name);
      const failed = (file.assertionResults ?? []).filter((t) => t.status === "failed");
      if (process.argv[2] === "files") { if (failed.length || file.status === "failed") console.log(name); }
      else for (const t of failed) console.log(`${name}: ${t.fullName}`);
      if (process.argv[2] !== "files" && !failed.length && file.status === "failed") console.log(`${name}: ${file.message || "failed before its tests"}`);
    }' "$report" "${1:-tests}"
}
run() {
  npx vitest run --config vitest.e2e.config.ts --reporter=default --reporter=json --outputFile.json="$report" "$@"
}

run && exit 0
first=$(failed_in_report)
files=$(failed_in_report files)
if [ -z "$files" ]; then
  say "FAILED, and the report names no test (see the output above)"
  exit 1
fi
# The failed tests that no line of the real-time list declares.
others=$(echo "$first" | grep -v -x -E -f <(grep -v -e '^#' -e '^$' "$real_time_list"))
if [ -n "$others" ]; then
  say "FAILED: $(echo "$others" | paste -sd';' -)"
  exit 1
fi
echo "run-e2e.sh: real-time tests failed: $(echo "$first" | paste -sd';' -); running their files again" >&2
# shellcheck disable=SC2086 # one argument per file name; the names hold no blanks
if run $files; then
  say "real-time tests that passed only when run again: $(echo "$first" | paste -sd';' -)"
  exit 0
fi
say "FAILED: $(failed_in_report | paste -sd';' -)"
exit 1
