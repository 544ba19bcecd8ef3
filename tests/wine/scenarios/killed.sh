# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh
# stashx killed with SIGKILL while it replaces an old target: first at 20
# moments spread over the life of its hidden file, with a 256 MiB copy;
# then at 40 moments around the one at which the finished copy takes the
# target's name, with a 32 MiB copy. The old target is smaller and of other
# bytes, so that any mix of the two, or a cut copy, matches neither.
# timeout: 1500
head -c $((1 << 20)) /dev/zero | tr '\0' o >"$root/old"
target=$out/report.qvx
hidden_name='~report\.qvx~stashtmp~[A-Za-z0-9]{8}'
# The copy starts some time after the OK (Wine waits for the prompt to go
# from the display). hidden_file [BUT]: waits for a hidden file beside the
# target other than BUT and prints it; fails when the program ends first.
hidden_file() {
  local f
  while kill -0 "$program" 2>/dev/null; do
    for f in "$out"/~report.qvx~stashtmp~*; do
      [ -f "$f" ] && [ "$f" != "${1:-}" ] && echo "$f" && return 0
    done
    sleep 0.002
  done
  return 1
}
inode() { stat -c %i "$target" 2>/dev/null; }
# working SIZE: a working file of SIZE bytes and the checks on it.
working() {
  w "$host_stub_exe" write "$winapp\\qvfilex\\temp.qvx" "$1" 149 "$(sj Report)"
  work_sum=$(md5sum <"$app/qvfilex/temp.qvx")
  work_sig=$(stat -c '%s %Y %i' "$app/qvfilex/temp.qvx")
}
# One whole save, to know how long after its hidden file appears the
# hidden file is gone ($gone) and the target's name is on the new file
# ($renamed), in µs.
measure() {
  local hidden begin before
  cp "$root/old" "$target"
  before=$(inode)
  start stashx
  replace_with "$winout\\report" || exit 1
  hidden=$(hidden_file) || fail "the save made no hidden file"
  begin=$(now_us) renamed=0 gone=0
  while [ "$renamed" = 0 ] || [ "$gone" = 0 ]; do
    [ "$renamed" = 0 ] && [ "$(inode)" != "$before" ] && renamed=$(($(now_us) - begin))
    [ "$gone" = 0 ] && [ ! -e "$hidden" ] && gone=$(($(now_us) - begin))
    kill -0 "$program" 2>/dev/null || break
  done
  finish
  cmp -s "$target" "$app/qvfilex/temp.qvx" || fail "an unhindered save did not replace the target"
  echo "the hidden file of one save is gone after ${gone} µs, the target renamed after ${renamed} µs"
}
# trials LABEL COUNT FROM SPAN ENOUGH: COUNT saves, each killed at one
# moment in its COUNTth part of SPAN µs from FROM µs after the hidden file
# appears, at random within it. ENOUGH is a test of what the kills found; on
# a busy machine kills come late and miss their moment, so while it fails
# the phase goes on, over the same parts again, up to three times COUNT
# saves. Only a lost or mixed file fails the phase.
trials() {
  local label=$1 count=$2 from=$3 span=$4 enough=$5 i delay pid d m at found others=
  old=0 new=0 left=0 hit=0
  for ((i = 0; i < 3 * count; i++)); do
    [ "$i" -ge "$count" ] && eval "$enough" && break
    cp "$root/old" "$target"
    delay=$((from + span * ((i % count) * 32768 + RANDOM) / (count * 32768)))
    # Started without the shell's word on how it ended.
    { w "$app/stashx.exe"; } 2>/dev/null &
    program=$!
    d=$(dialog) || { fail "$label $i: no save dialog"; break; }
    pid=$(linux_pid "$app/stashx.exe") || { fail "$label $i: no Linux process runs stashx.exe"; break; }
    save_as "$d" "$winout\\report"
    m=$(drive wait "$(sj 警告)" 20000) || { fail "$label $i: no prompt"; break; }
    drive click "$m" $ok_button
    # What the last trial left is there until this save removes it.
    hidden_file "${others:+$out/$others}" >/dev/null
    sleep "$(printf '%d.%06d' $((delay / 1000000)) $((delay % 1000000)))"
    kill -KILL "$pid" 2>/dev/null && hit=$((hit + 1))
    finish

    at="$label $i, killed ${delay} µs into the copy"
    if cmp -s "$target" "$root/old"; then
      old=$((old + 1)) found=old
    elif cmp -s "$target" "$app/qvfilex/temp.qvx"; then
      new=$((new + 1)) found=new
    else
      fail "$at: the target holds neither the old bytes nor the new ones"
    fi
    expect_eq "$(stat -c '%s %Y %i' "$app/qvfilex/temp.qvx")" "$work_sig" "$at: working file"
    # Left for the next save to remove: at most the hidden file of this
    # run, known by its mark.
    others=$(others_than "$out" report.qvx)
    if [ -n "$others" ]; then
      left=$((left + 1))
      expect_eq "$(wc -l <<<"$others")" 1 "$at: files beside the target"
      grep -qvxE "$hidden_name" <<<"$others" && fail "$at: left beside the target: $others"
    fi
    echo "$at: the $found bytes${others:+, $others left}"
  done
  echo "$label: killed $hit of $i times while running: $old with the old bytes, $new with the new, $left hidden files left"
  eval "$enough" || echo "$label: too few kills found their moment ($enough), on a machine this busy"
}
# last_save: a save that runs to its end removes what the killed ones left.
last_save() {
  start stashx
  replace_with "$winout\\report" || exit 1
  finish
  expect_eq "$code" 0 "exit code of the last save"
  cmp -s "$target" "$app/qvfilex/temp.qvx" || fail "the last save did not replace the target"
  expect_eq "$(others_than "$out" report.qvx)" "" "files beside the target after the last save"
  expect_eq "$(md5sum <"$app/qvfilex/temp.qvx")" "$work_sum" "working file after all trials"
}

working $((256 << 20))
measure
# Over the hidden file's life and a fifth more.
# Some kills land before the copy is in place, some catch it under way.
trials spread 20 0 $((gone * 6 / 5)) '[ "$old" -gt 0 ] && [ "$left" -gt 0 ]'
last_save

working $((32 << 20))
measure
# From 3/4 of the way to the rename to a quarter of that after it.
# At least half of them find the program still running.
trials rename 40 $((renamed * 3 / 4)) $((renamed / 2)) '[ "$hit" -ge 20 ]'
last_save
