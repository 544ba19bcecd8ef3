# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh
# A read-only target, then a target whose folder is not there: each copy
# fails and its error box shows; the old file and the working file stay as
# they were, nothing is created, and the folder is remembered all the same.
# user: nobody
# timeout: 300
cp "$app/qvfilex/temp.qvx" "$root/working-before"
printf old >"$out/report.qvx"
# Owned by the user Wine runs as, so that only the attribute refuses it.
[ ${#as_user[@]} -eq 0 ] || chown 65534:65534 "$out/report.qvx"
chmod a-w "$out/report.qvx"  # Wine's read-only attribute
for target in "report" "missing\\report"; do
  start stashx
  d=$(dialog) || fail "$target: no save dialog"
  save_as "$d" "$winout\\$target"
  # A read-only file is still there: the overwrite prompt comes first.
  if [ "$target" = report ]; then
    m=$(prompt) || fail "$target: no prompt"
    drive click "$m" $ok_button
  fi
  e=$(error_box stashx) || fail "$target: no error box"
  shot "error-${target%%\\*}"
  expect_eq "$(drive text "$e" $message_text)" "$(sj "ファイル $winout\\$target.qvx は保存できません.")" "$target: error text"
  drive click "$e" $ok_button
  finish
  expect_eq "$code" 0 "$target: exit code"
  expect_eq "$(ini)" "[RWfolder]"$'\n'"Name=$winout\\${target%report}" "$target: folder remembered"
done
expect_eq "$(cat "$out/report.qvx")" old "read-only target kept"
expect_eq "$(ls -A "$out")" report.qvx "nothing created beside it"
cmp -s "$app/qvfilex/temp.qvx" "$root/working-before" || fail "working file changed"
