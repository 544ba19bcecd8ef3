# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh

printf old >"$out/report.qvx"
for answer in 2 1; do
  start stashx
  d=$(dialog) || fail "no save dialog"
  save_as "$d" "$winout\\report.qvx"
  m=$(prompt) || fail "no prompt"
  shot "prompt-$answer"
  expect_eq "$(drive text "$m" $message_text)" "$(sj $'同名ﾌｧｲﾙがあります\n\r上書きして良いですか。')" "prompt text"
  expect_eq "$(drive text "$m" $ok_button)" "$(sj OK)" "OK button"
  expect_eq "$(drive text "$m" $cancel_button)" "$(sj キャンセル)" "cancel button"
  drive click "$m" "$answer"
  finish
  expect_eq "$code" 0 "exit code"
  if [ "$answer" = 2 ]; then
    expect_eq "$(cat "$out/report.qvx")" old "refused: old file kept"
    [ -e "$app/qv.ini" ] && fail "refused: settings written"
  else
    cmp -s "$app/qvfilex/temp.qvx" "$out/report.qvx" || fail "allowed: not replaced"
  fi
done
