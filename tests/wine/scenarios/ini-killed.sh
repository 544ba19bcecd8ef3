# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh
# stashx killed with SIGKILL during its settings write while qv.ini holds
# 4 MiB of the host's sections besides the program's entry: stopped
# (SIGSTOP) once the copy beside qv.ini reaches one of 20 sizes, then
# killed.
# Each time qv.ini is whole: as it was before the save or as the save
# leaves it, byte for byte, every host section there; and a copy the killed
# write left beside it with any byte in it has qv.ini's rules, so that it is
# no easier to read. qv.ini is 0644, a mode whose rules a new file under Wine
# takes exactly; one whose rules it cannot take (0600 under Wine) is written
# in place by the profile function, as the unit suite shows.
host_sections 4096 >"$app/qv.ini"
chmod 644 "$app/qv.ini"
mkdir -p "$out/a" "$out/b"
# save_to FOLDER NAME: a whole save of a new file.
save_to() {
  local d
  start stashx
  d=$(dialog) || { fail "no save dialog"; return 1; }
  save_as "$d" "$winout\\$1\\$2"
  finish
  expect_eq "$code" 0 "exit code"
}
# Wine writes qv.ini in a form of its own: the forms before and after a
# save to b are taken from whole saves.
save_to a first && cp "$app/qv.ini" "$root/ini-a"
rules=$(stat -c %a "$app/qv.ini")
expect_eq "$rules" 644 "mode of qv.ini after a whole save"
save_to b first && cp "$app/qv.ini" "$root/ini-b"
grep -qxF "Name=$winout\\b\\" < <(tr -d '\r' <"$root/ini-b") ||
  fail "the save did not write its folder: $(head -c 200 "$root/ini-b")"
expect_eq "$(grep -c '^\[host' "$root/ini-b")" "$(grep -c '^\[host' "$root/ini-a")" "host sections kept"
# stop_at SIZE: the program stopped once a copy beside qv.ini holds SIZE
# bytes (stop_at_size).
stop_at() { stop_at_size "$pid" "$app/~qv.ini~stashtmp~" "$1"; }
full=$(stat -c %s "$root/ini-a")
# Each trial stopped once the copy beside qv.ini reaches one of 20 sizes
# spread over qv.ini's, then killed. A kill landed where the program was
# stopped while its copy was there. While fewer than half of them landed,
# more trials, over the same sizes again, up to 60; then the scenario fails.
before=0 after=0 landed=0
for ((i = 0; i < 60; i++)); do
  [ "$i" -ge 20 ] && [ "$landed" -ge 10 ] && break
  cp "$root/ini-a" "$app/qv.ini"
  chmod 644 "$app/qv.ini"
  at_size=$((full * (i % 20 + 1) / 20))
  { w "$app/stashx.exe"; } 2>/dev/null &
  program=$!
  d=$(dialog) || { fail "trial $i: no save dialog"; break; }
  pid=$(linux_pid "$app/stashx.exe") || { fail "trial $i: no Linux process runs stashx.exe"; break; }
  save_as "$d" "$winout\\b\\t$i"
  seen=$(stop_at "$at_size") || seen=ended
  [ -n "$seen" ] && [ "$seen" != ended ] && landed=$((landed + 1))
  kill -KILL "$pid" 2>/dev/null
  finish
  at="trial $i, stopped at $at_size bytes of the copy (${seen:-none} seen)"
  if cmp -s "$app/qv.ini" "$root/ini-a"; then
    before=$((before + 1)) found="as before"
  elif cmp -s "$app/qv.ini" "$root/ini-b"; then
    after=$((after + 1)) found="as saved"
  else
    found="cut short: $(wc -c <"$app/qv.ini") bytes"
    fail "$at: qv.ini is neither as before nor as saved"
  fi
  for copy in "$app"/~qv.ini~stashtmp~*; do
    [ -s "$copy" ] || continue
    expect_eq "$(stat -c %a "$copy")" "$rules" "$at: mode of the copy left, $(stat -c %s "$copy") bytes"
    found="$found, a copy left"
  done
  echo "$at: qv.ini $found"
done
echo "$landed of $i kills landed: qv.ini $before times as before, $after times as saved"
[ "$landed" -ge 10 ] || fail "too few kills landed: $landed of $i"
# A whole save leaves nothing of the killed ones beside qv.ini.
cp "$root/ini-a" "$app/qv.ini"
save_to b last
cmp -s "$app/qv.ini" "$root/ini-b" || fail "the last save did not write qv.ini"
expect_eq "$(ls -A "$app" | LC_ALL=C sort | tr '\n' ' ')" "qv.ini qvfilex stashp.exe stashx.exe " \
  "files beside qv.ini after the last save"
