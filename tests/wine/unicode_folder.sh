# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh
# The programs in a folder whose name the system's code page cannot hold,
# where the ANSI functions would give the program's path with '?' in it. In
# each folder of the table they save as in any other: the dialog starts in
# the working folder, a save there is made but, as the settings file's code
# page cannot hold that folder, not remembered; a save to a folder of the
# code page is remembered in qv.ini, in the code page, and the next run
# starts there; stashp keeps its own entry beside stashx's. The error box for
# a missing working file names it whole, captioned with the program's name as
# it is, here a name outside the code page too.
# The scenario sets cp (the code page), folders (program folders below the
# scenario's folder on C:, "/" between their parts), saved (a folder to save
# to whose name the code page holds) and renamed (a program name it cannot).
template=$app
mkdir "$out/$saved"
cp_dialog() { shown wait-class "#32770"; }
ini_text() { ini | iconv -f "CP$cp" -t UTF-8; }

for folder in "${folders[@]}"; do
  app=$root/$folder
  mkdir -p "${app%/*}"
  cp -a "$template" "$app"
  winhere="C:\\$dir\\${folder//\//\\}"
  rm -f "$out/$saved"/*

  # No qv.ini: the dialog starts in the working folder, and the proposal is
  # saved there.
  start stashx
  d=$(cp_dialog) || fail "$folder: no save dialog"
  shot "dialog-${folder//\//-}"
  expect_eq "$(drive unicode "$d" $name_box)" "$(hex Repor.qvx)" "$folder: proposal"
  expect_eq "$(drive unicode "$d" $folder_box)" "$(hex qvfilex)" "$folder: starts in the working folder"
  drive click "$d" $ok_button
  finish
  expect_eq "$code" 0 "$folder: exit code"
  same_file "$app/qvfilex/temp.qvx" "$app/qvfilex/Repor.qvx" "$folder: saved in the working folder"
  [ ! -e "$app/qv.ini" ] || fail "$folder: a folder the code page cannot hold was written: $(ini_text)"

  # A folder of the code page: saved and remembered, in qv.ini's code page.
  start stashx
  d=$(cp_dialog) || fail "$folder: no save dialog"
  drive settext-unicode "$d" $name_box "$(hex "$winout\\$saved\\report")"
  drive click "$d" $ok_button
  finish
  same_file "$app/qvfilex/temp.qvx" "$out/$saved/report.qvx" "$folder: saved where typed"
  expect_eq "$(ini_text)" "[RWfolder]"$'\n'"Name=$winout\\$saved\\" "$folder: the folder remembered"

  # The next run starts there; stashp keeps its own entry.
  start stashx
  d=$(cp_dialog) || fail "$folder: no save dialog on the next run"
  expect_eq "$(drive unicode "$d" $folder_box)" "$(hex "$saved")" "$folder: starts in the folder saved to"
  drive click "$d" $ok_button
  finish
  same_file "$app/qvfilex/temp.qvx" "$out/$saved/Repor.qvx" "$folder: the proposal saved there"
  start stashp
  d=$(cp_dialog) || fail "$folder: no stashp dialog"
  drive settext-unicode "$d" $name_box "$(hex "$winout\\$saved\\p")"
  drive click "$d" $ok_button
  finish
  same_file "$app/qvfilex/temp.qvp" "$out/$saved/p.qvp" "$folder: stashp saved where typed"
  expect_eq "$(ini_text)" "[RWfolder]"$'\n'"Name=$winout\\$saved\\"$'\n'"PName=$winout\\$saved\\" \
    "$folder: each program's entry"

  # A missing working file: the error box names it as it is.
  rm "$app/qvfilex/temp.qvx"
  cp "$app/stashx.exe" "$app/$renamed.exe"
  start "$renamed"
  e=$(shown wait-unicode "$(hex "$renamed")") || fail "$folder: no error box captioned $renamed"
  shot "error-${folder//\//-}"
  expect_eq "$(drive unicode "$e" $message_text)" \
    "$(hex "ファイル $winhere\\qvfilex\\temp.qvx は開けません.")" "$folder: error text in Unicode"
  drive click "$e" $ok_button
  finish
  expect_eq "$code" 0 "$folder: exit code after the error box"
done
