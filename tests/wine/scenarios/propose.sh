# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh

start stashx
d=$(dialog) || fail "no save dialog"
shot dialog
expect_eq "$(drive text "$d" $name_box)" "$(sj Repor.qvx)" "proposed name"
expect_eq "$(drive text "$d" $type_box)" "$(sj 'ｸｳﾞｧﾙﾌｧｲﾙ(*.qvx)')" "file type"
expect_eq "$(drive text "$d" $folder_box)" "$(sj qvfilex)" "starts in the working folder"
form=$(drive list | awk -v c="$(sj Form1)" '$8 == c {print $1}' | head -1)
expect_eq "$(drive rect "$form")" "-150 -100 -25 -7" "Form1 out of sight"
drive list | awk '{print $8}' | grep -x "$(sj stashx)" >/dev/null || fail "no window titled stashx"
save_as "$d" "$winout\\report"
finish
expect_eq "$code" 0 "exit code"
cmp -s "$app/qvfilex/temp.qvx" "$out/report.qvx" || fail "copy differs"
expect_eq "$(ini)" "[RWfolder]"$'\n'"Name=$winout\\" "settings file"
# The next run opens where this one saved.
start stashx
d=$(dialog) || fail "no save dialog on the second run"
expect_eq "$(drive text "$d" $folder_box)" "$(sj out)" "starts in the folder saved to"
drive click "$d" $cancel_button
finish
