#!/usr/bin/env bash
# The benchmark's summing up of A B A B runs (bench/pairs.awk), case by case:
#   pairs_test.sh PAIRS_AWK
set -uo pipefail
# shellcheck source=tests/support/expect.sh
. "$(dirname "$0")/../support/expect.sh"
pairs_awk=$1

# name | awk options | runs, one round a line (\n between) | expected line
cases=(
  "odd rounds|-v goal=1.05|100 110\n200 190\n100 104|100 110 1.040 3 met"
  "runs as timed, in tenths, of different lengths||9.5 9.8\n10.2 10.4\n100.1 101|10.2 10.4 1.020 3"
  "even rounds: middle two averaged|-v goal=1.05|100 100\n200 220\n300 300\n400 480|250 260 1.050 4 met"
  "the ratio is at most the goal, not below it|-v goal=1.049|100 100\n200 220\n300 300\n400 480|250 260 1.050 4 not-met"
  "median of the ratios, not ratio of the medians||100 300\n200 220\n300 330|200 300 1.100 3"
  "a failed run leaves its whole round out|-v goal=2|100 nan\nnan 100\n100 150|100 150 1.500 1 met"
  "lines that are no runs are skipped||\nok pairs\n10 20\n  \n|10 20 2.000 1"
  "no round at all|-v goal=1|nan nan|nan nan nan 0 not-met"
  "a zero A has no ratio||0 5\n10 11|10 11 1.100 1"
  "medians of each column|-v medians=1|3852 3952 3952\n3848 3852 3816\n4004 4016 3944|3852 3952 3944 3"
  "medians, a failed run|-v medians=1|1 2 3\nnan 2 3\n3 4 5|2 3 4 2"
  "medians, no round at all|-v medians=1|1 2 nan\n3 4 nan|nan nan nan 0"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name options runs expected <<<"$entry"
  # shellcheck disable=SC2086 # the options are words
  got=$(printf '%b\n' "$runs" | awk -f "$pairs_awk" $options)
  expect_eq "$got" "$expected" "$name"
done
passed pairs
