# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh
# 表 and ソ end in the byte of "\": the folder is remembered whole. Wine
# keeps Windows names as UTF-8 on the Linux side.
sjdir=$(printf '%s' 表ソ | iconv -f UTF-8 -t CP932)
mkdir "$out/表ソ"
start stashp
d=$(dialog) || fail "no save dialog"
expect_eq "$(drive text "$d" $name_box)" "$(sj 'P  .qvp')" "raw title keeps blanks"
save_as "$d" "$winout\\$sjdir\\p"
finish
start stashx
d=$(dialog) || fail "no save dialog"
save_as "$d" "$winout\\report.QVX"
finish
cmp -s "$app/qvfilex/temp.qvp" "$out/表ソ/p.qvp" || fail "stashp's copy"
cmp -s "$app/qvfilex/temp.qvx" "$out/report.QVX.qvx" || fail "stashx's copy"
expect_eq "$(ini | od -An -tx1 | tr -d ' \n')" \
  "$(printf '%s\n' "[RWfolder]" "PName=$winout\\$sjdir\\" "Name=$winout\\" | od -An -tx1 | tr -d ' \n')" \
  "both entries"
