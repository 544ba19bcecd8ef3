# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh
# A system in another code page: the program folder's name ends in a
# character whose last byte opens a character in code page 932 (and for
# 950, holds one whose second byte is "\"), so a Shift_JIS scan would lose
# the separator after it. The host writes its title in the system's code
# page; typed names, the remembered folder and the error box's path are in
# it too, and the fixed Japanese texts read as Japanese all the same.
# The scenario sets cp (the code page), folder (the program folder's name),
# title (the host's title) and proposal (the name proposed from it).
# The program in C:\<dir>\<folder>, saved to C:\<dir>\out\<folder>.
mv "$app" "$root/$folder"
app=$root/$folder
# Given to Wine on its command line, in the Linux side's UTF-8.
winapp_here="C:\\$dir\\$folder"
mkdir "$out/$folder"
field=$(enc "$cp" "$title")
w "$host_stub_exe" write "$winapp_here\\qvfilex\\temp.qvx" 500 149 "$field$(printf '20%.0s' $(seq $((30 - ${#field} / 2))))"
cp_dialog() { shown wait-class "#32770"; }

start stashx
d=$(cp_dialog) || fail "no save dialog"
sleep 1  # drawn in full before the screenshot
shot dialog
expect_eq "$(drive text "$d" $name_box)" "$(enc "$cp" "$proposal.qvx")" "proposal by the code page's title rule"
expect_eq "$(drive unicode "$d" $type_box)" "$(hex 'ｸｳﾞｧﾙﾌｧｲﾙ(*.qvx)')" "file type in Japanese"
expect_eq "$(drive text "$d" $folder_box)" "$(hex qvfilex)" "starts in the working folder"
save_as "$d" "$winout\\$(raw "$cp" "$folder")\\$(raw "$cp" "$folder").qvx"
finish
expect_eq "$code" 0 "exit code"
same_file "$app/qvfilex/temp.qvx" "$out/$folder/$folder.qvx" "the typed name keeps its extension once"
expect_eq "$(ls -A "$out/$folder")" "$folder.qvx" "nothing else saved"
expect_eq "$(ini | iconv -f "CP$cp" -t UTF-8)" "[RWfolder]"$'\n'"Name=$winout\\$folder\\" "the folder remembered whole"

# The next run opens there; the same name asks before replacing, in Japanese.
start stashx
d=$(cp_dialog) || fail "no save dialog on the second run"
expect_eq "$(drive text "$d" $folder_box)" "$(enc "$cp" "$folder")" "starts in the folder saved to"
save_as "$d" "$winout\\$(raw "$cp" "$folder")\\$(raw "$cp" "$folder")"
m=$(shown wait-unicode "$(hex 警告)") || fail "no prompt captioned 警告"
sleep 1
shot prompt
expect_eq "$(drive unicode "$m" $message_text)" "$(hex $'同名ﾌｧｲﾙがあります\n\r上書きして良いですか。')" "prompt text in Unicode"
expect_eq "$(drive unicode "$m" $ok_button)" "$(hex OK)" "OK button"
expect_eq "$(drive unicode "$m" $cancel_button)" "$(hex キャンセル)" "cancel button"
drive click "$m" $cancel_button
finish
expect_eq "$code" 0 "exit code after the prompt"

# The error box: captioned with the program's name, its text Japanese with
# the path whole.
host_holds "$winapp_here\\qvfilex\\temp.qvx"
start stashx
e=$(error_box stashx) || fail "no error box captioned stashx"
sleep 1
shot error
expect_eq "$(drive unicode "$e" $message_text)" "$(hex "ファイル $winapp_here\\qvfilex\\temp.qvx は開けません.")" "error text in Unicode"
drive click "$e" $ok_button
finish
expect_eq "$code" 0 "exit code after the error box"
let_go