# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh
# stashx and stashp save at the same moment, 50 times, on one qv.ini that
# holds the host's sections: each time both keep their folder, and the
# host's sections stay.
# timeout: 400
host_sections 1024 >"$app/qv.ini"
host_lines() { tr -d '\r' <"$app/qv.ini" | grep -a -v -e '^Name=' -e '^PName=' | md5sum; }
hosts=$(host_lines)
rounds=50
for ((r = 0; r < rounds; r++)); do
  mkdir -p "$out/r$r"
  { w "$app/stashx.exe"; } 2>/dev/null &
  x=$!
  { w "$app/stashp.exe"; } 2>/dev/null &
  p=$!
  dialogs=
  # Both dialogs, waited for while both programs run.
  while running "$x" && running "$p"; do
    dialogs=$(drive list | awk -v c="$(sj 名前を付けて保存)" '$3 == 1 && $8 == c {print $1}')
    [ "$(wc -w <<<"$dialogs")" = 2 ] && break
    sleep 0.2
  done
  [ "$(wc -w <<<"$dialogs")" = 2 ] || { fail "round $r: not two save dialogs"; break; }
  # Each saves its proposed name into the round's folder.
  for d in $dialogs; do
    proposed=$(drive text "$d" $name_box) &&
      drive settext "$d" $name_box "$(hex "$winout\\r$r\\")$proposed"
  done
  read -r first second <<<"$(tr '\n' ' ' <<<"$dialogs")"
  drive click "$first" $ok_button "$second"
  for program in "$x" "$p"; do
    ends_alone || { fail "round $r: a program did not end"; kill "$x" "$p" 2>/dev/null; break 2; }
  done
  expect_eq "$(tr -d '\r' <"$app/qv.ini" | grep -a -c -x -F -e "Name=$winout\\r$r\\" -e "PName=$winout\\r$r\\")" 2 \
    "round $r: both folders in qv.ini"
  expect_eq "$(host_lines)" "$hosts" "round $r: host sections"
done
cmp -s "$app/qvfilex/temp.qvx" "$out/r$((rounds - 1))/Repor.qvx" || fail "stashx's last copy"
expect_eq "$(ls -A "$app" | LC_ALL=C sort | tr '\n' ' ')" "qv.ini qvfilex stashp.exe stashx.exe " \
  "files beside qv.ini"
