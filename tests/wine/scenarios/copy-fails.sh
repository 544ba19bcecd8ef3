# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh

mkdir "$out/report.qvx"
start stashx
d=$(dialog) || fail "no save dialog"
save_as "$d" "$winout\\report"
error_box_says "ファイル $winout\\report.qvx は保存できません."
expect_eq "$(ini)" "[RWfolder]"$'\n'"Name=$winout\\" "folder remembered all the same"
