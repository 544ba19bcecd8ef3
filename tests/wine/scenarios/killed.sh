# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh
# stashx killed with SIGKILL while it replaces an old target, stopped
# (SIGSTOP) first at the moment its hidden file reaches a chosen size: 20
# sizes spread over a 256 MiB copy; then 20 times once the hidden file of a
# 32 MiB copy is whole, around the moment it takes the target's name. The
# old target is smaller and of other bytes, so that any mix of the two, or
# a cut copy, matches neither.
# timeout: 1500
head -c $((1 << 20)) /dev/zero | tr '\0' o >"$root/old"
target=$out/report.qvx
hidden_name='~report\.qvx~stashtmp~[A-Za-z0-9]{8}'
# working SIZE: a working file of SIZE bytes and the checks on it.
working() {
  w "$host_stub_exe" write "$winapp\\qvfilex\\temp.qvx" "$1" 149 "$(sj Report)"
  work_sum=$(md5sum <"$app/qvfilex/temp.qvx")
  work_sig=$(stat -c '%s %Y %i' "$app/qvfilex/temp.qvx")
}
# stop_at SIZE SKIP: the program stopped once a hidden file beside the
# target other than SKIP holds SIZE bytes (stop_at_size).
stop_at() { stop_at_size "$pid" "$out/~report.qvx~stashtmp~" "$1" "$2"; }
# trials LABEL COUNT FROM TO ENOUGH: COUNT saves, each stopped once its
# hidden file has reached a size spread from FROM to TO bytes, then killed
# (SIGKILL). A kill landed where the program was stopped while its hidden
# file was there, being written or waiting for its rename. ENOUGH is a test
# of what the kills found; while it fails the phase goes on, over the same
# sizes again, up to three times COUNT saves, and then fails.
trials() {
  local label=$1 count=$2 from=$3 to=$4 enough=$5 i at_size pid m at found seen others=
  old=0 new=0 left=0 landed=0
  for ((i = 0; i < 3 * count; i++)); do
    [ "$i" -ge "$count" ] && eval "$enough" && break
    cp "$root/old" "$target"
    at_size=$((from + (to - from) * (i % count + 1) / count))
    # Started without the shell's word on how it ended.
    { w "$app/stashx.exe"; } 2>/dev/null &
    program=$!
    d=$(dialog) || { fail "$label $i: no save dialog"; break; }
    pid=$(linux_pid "$app/stashx.exe") || { fail "$label $i: no Linux process runs stashx.exe"; break; }
    save_as "$d" "$winout\\report"
    m=$(prompt) || { fail "$label $i: no prompt"; break; }
    drive click "$m" $ok_button
    # What the last trial left is there until this save removes it.
    seen=$(stop_at "$at_size" "${others:+$out/$others}") || seen=ended
    [ -n "$seen" ] && [ "$seen" != ended ] && landed=$((landed + 1))
    kill -KILL "$pid" 2>/dev/null
    finish

    at="$label $i, stopped at $at_size bytes of its hidden file (${seen:-renamed} seen)"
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
  echo "$label: $landed of $i kills landed: $old with the old bytes, $new with the new, $left hidden files left"
  eval "$enough" || fail "$label: too few kills landed ($enough) in $i trials"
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

size=$((256 << 20))
working $size
# Spread over the hidden file's growth: each landed kill leaves the old
# bytes and a hidden file.
trials spread 20 $((size / 40)) "$size" '[ "$landed" -ge 10 ] && [ "$old" -gt 0 ] && [ "$left" -gt 0 ]'
last_save

size=$((32 << 20))
working $size
# Stopped once the hidden file is whole: between its last write and its
# rename (the flush, its attributes), or just after the rename.
trials rename 20 "$size" "$size" '[ "$landed" -ge 5 ] && [ "$old" -gt 0 ]'
last_save
