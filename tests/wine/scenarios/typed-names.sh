# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh
# Names typed that code page 932 cannot hold, or holds only as look-alikes
# (Cafe for Café): each saved under exactly the name typed, which the
# Linux side shows in UTF-8. The look-alike already there is never asked
# about nor touched.
printf "the user's own" >"$out/Cafe.qvx"
for name in Café 報告ü 한글 "face 😀"; do
  start stashx
  d=$(dialog) || fail "no save dialog"
  drive settext-unicode "$d" $name_box "$(hex "$winout\\$name")"
  drive click "$d" $ok_button
  ends_alone || { fail "$name: the program did not end by itself (a prompt?)"; passed "$scenario"; }
  expect_eq "$code" 0 "$name: exit code"
  same_file "$app/qvfilex/temp.qvx" "$out/$name.qvx" "$name: saved under the name typed"
  expect_eq "$(ini)" "[RWfolder]"$'\n'"Name=$winout\\" "$name: its folder remembered"
done
expect_eq "$(cat "$out/Cafe.qvx")" "the user's own" "the look-alike untouched"
expect_eq "$(ls -A "$out" | LC_ALL=C sort | tr '\n' '/')" \
  "$(printf '%s\n' Cafe.qvx Café.qvx "face 😀.qvx" 報告ü.qvx 한글.qvx | LC_ALL=C sort | tr '\n' '/')" \
  "nothing else saved"
# A folder the settings file's code page cannot hold: saved there, the
# remembered folder left as it was.
mkdir "$out/한글"
start stashx
d=$(dialog) || fail "no save dialog"
drive settext-unicode "$d" $name_box "$(hex "$winout\\한글\\report")"
drive click "$d" $ok_button
ends_alone || { fail "the program did not end by itself"; passed "$scenario"; }
same_file "$app/qvfilex/temp.qvx" "$out/한글/report.qvx" "saved in that folder"
expect_eq "$(ini)" "[RWfolder]"$'\n'"Name=$winout\\" "remembered folder unchanged"
# A copy that fails names the file as typed.
mkdir "$out/Müller.qvx"
start stashx
d=$(dialog) || fail "no save dialog"
drive settext-unicode "$d" $name_box "$(hex "$winout\\Müller")"
drive click "$d" $ok_button
e=$(error_box stashx) || fail "no error box"
shot error
expect_eq "$(drive unicode "$e" $message_text)" "$(hex "ファイル $winout\\Müller.qvx は保存できません.")" "error text in Unicode"
drive click "$e" $ok_button
finish
expect_eq "$code" 0 "exit code after the error box"
