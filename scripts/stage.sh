#!/usr/bin/env bash
# Runs one stage of a test run and notes how long it took: its wall time, the CPU time (user and
# system) of every process it waited for, and its status, as a line in the file WYR_STAGE_TIMES
# names, if any. The command's status is passed on.
#   scripts/stage.sh NAME COMMAND [ARGUMENTS…]
#   scripts/stage.sh --table          prints WYR_STAGE_TIMES's lines as a table
# On a shared or small machine the CPU seconds say more than the wall seconds: they change little
# with the load beside the run, and they add up to what the same stage costs on fewer cores.
set -uo pipefail
if [ "${1:-}" = --table ]; then
  [ -s "${WYR_STAGE_TIMES:-}" ] || exit 0
  awk -F'\t' '
    BEGIN { printf "%-34s %9s %9s  %s\n", "stage", "wall s", "CPU s", "status" }
    { printf "%-34s %9.1f %9.1f  %s\n", $1, $2, $3, $4; cpu += $3 }
    END { printf "%-34s %9s %9.1f\n", "(all stages)", "", cpu }' "$WYR_STAGE_TIMES"
  exit 0
fi
name=$1
shift
start=$(date +%s.%N)
"$@"
status=$?
end=$(date +%s.%N)
# The builtin's second line holds the user and system time of the processes this shell waited for.
times_file=$(mktemp)
times >"$times_file"
cpu=$(awk 'NR == 2 { for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] } print s }' "$times_file")
rm -f "$times_file"
if [ -n "${WYR_STAGE_TIMES:-}" ]; then
  outcome=ok
  [ "$status" -eq 0 ] || outcome="FAILED ($status)"
  printf '%s\t%s\t%s\t%s\n' "$name" "$(awk "BEGIN { print $end - $start }")" "$cpu" "$outcome" >>"$WYR_STAGE_TIMES"
fi
exit "$status"
