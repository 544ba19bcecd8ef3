# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh
# stashx killed with SIGKILL at 20 moments of its settings write while
# qv.ini holds 1 MiB of the host's sections besides the program's entry.
# Each time qv.ini is whole: as it was before the save or as the save
# leaves it, byte for byte, every host section there; and a copy the killed
# write left beside it with any byte in it has qv.ini's rules, so that it is
# no easier to read. qv.ini is 0644, a mode whose rules a new file under Wine
# takes exactly; one whose rules it cannot take (0600 under Wine) is written
# in place by the profile function, as the unit suite shows.
host_sections 1024 >"$app/qv.ini"
chmod 644 "$app/qv.ini"
mkdir -p "$out/a" "$out/b"
# What the settings write changes first: qv.ini itself, or a file beside it.
state() { stat -c '%s %i %Y' "$app/qv.ini" 2>/dev/null; ls -A "$app"; }
# write_starts: waits until the program starts to write its settings;
# fails when it ends first.
write_starts() {
  local before
  before=$(state)
  while kill -0 "$program" 2>/dev/null; do
    [ "$(state)" != "$before" ] && return 0
  done
  return 1
}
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
# How long the write takes, from its first change until qv.ini is as saved
# and nothing else is left beside it.
cp "$root/ini-a" "$app/qv.ini"
start stashx
d=$(dialog) || fail "no save dialog"
save_as "$d" "$winout\\b\\timed"
write_starts || fail "no settings write seen"
begin=$(now_us)
until cmp -s "$app/qv.ini" "$root/ini-b" && [ "$(ls -A "$app" | wc -l)" = 4 ]; do
  kill -0 "$program" 2>/dev/null || break
done
took=$(($(now_us) - begin))
finish
echo "the settings write takes ${took} µs"
before=0 after=0
for ((i = 0; i < 20; i++)); do
  cp "$root/ini-a" "$app/qv.ini"
  chmod 644 "$app/qv.ini"
  # One moment in each twentieth of the write's time and a half more.
  delay=$((took * 3 / 2 * (i * 32768 + RANDOM) / (20 * 32768)))
  { w "$app/stashx.exe"; } 2>/dev/null &
  program=$!
  d=$(dialog) || { fail "trial $i: no save dialog"; break; }
  pid=$(linux_pid "$app/stashx.exe") || { fail "trial $i: no Linux process runs stashx.exe"; break; }
  save_as "$d" "$winout\\b\\t$i"
  write_starts
  sleep "$(printf '%d.%06d' $((delay / 1000000)) $((delay % 1000000)))"
  kill -KILL "$pid" 2>/dev/null
  finish
  at="trial $i, killed ${delay} µs into the write"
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
echo "killed 20 times: qv.ini $before times as before, $after times as saved"
# A whole save leaves nothing of the killed ones beside qv.ini.
cp "$root/ini-a" "$app/qv.ini"
save_to b last
cmp -s "$app/qv.ini" "$root/ini-b" || fail "the last save did not write qv.ini"
expect_eq "$(ls -A "$app" | LC_ALL=C sort | tr '\n' ' ')" "qv.ini qvfilex stashp.exe stashx.exe " \
  "files beside qv.ini after the last save"
