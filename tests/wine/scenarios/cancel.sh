# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh

start stashx
d=$(dialog) || fail "no save dialog"
drive click "$d" $cancel_button
finish
expect_eq "$code" 0 "exit code"
expect_eq "$(ls -A "$out")" "" "no copy"
[ -e "$app/qv.ini" ] && fail "settings written"
