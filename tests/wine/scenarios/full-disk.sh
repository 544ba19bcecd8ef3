# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh
# Drive Q: (or the first letter free from there) is a 1 MiB tmpfs holding
# a 600 KiB target: the 700 KiB copy would fit on its own, but not beside
# the old target it must not lose. Then the same target with a second name,
# which is written in place, and a copy larger than the room left.
# mount: private
disk=$(mktemp -d "$tmp_stem.disk.XXXXXX")
if ! mount -t tmpfs -o size=1m tmpfs "$disk" 2>/dev/null; then
  rmdir "$disk"
  disk=
  echo "skipped: a tmpfs cannot be mounted here"
  exit 77
fi
# The first letter nothing stands at, not even a link to nowhere.
for letter in q r s t u v w x y z; do
  [ -e "$prefix/dosdevices/$letter:" ] || [ -L "$prefix/dosdevices/$letter:" ] || break
done
if ! ln -s "$disk" "$prefix/dosdevices/$letter:"; then
  fail "no drive letter for the small disk"
  exit 1
fi
drive_link=$prefix/dosdevices/$letter:
windisk="${letter^^}:"
# Every refusal below must be the small disk's: the drive is that 1 MiB
# tmpfs, and a save that fits on it lands there.
expect_eq "$(stat -f -c '%T' "$disk") $(df -B1 --output=size "$disk" | tail -n 1 | tr -d ' ')" \
  "tmpfs 1048576" "the small disk"
w "$host_stub_exe" write "$winapp\\qvfilex\\temp.qvx" $((100 << 10)) 149 "$(sj Report)"
start stashx
if d=$(dialog); then
  save_as "$d" "$windisk\\fits"
  finish
  expect_eq "$code" 0 "a save that fits: exit code"
else
  fail "a save that fits: no save dialog"
fi
cmp -s "$app/qvfilex/temp.qvx" "$disk/fits.qvx" || fail "a save that fits did not land on the small disk"
[ "$failures" = 0 ] || exit 1
rm -f "$disk/fits.qvx"
w "$host_stub_exe" write "$winapp\\qvfilex\\temp.qvx" $((700 << 10)) 149 "$(sj Report)"
cp "$app/qvfilex/temp.qvx" "$root/working-before"
head -c $((600 << 10)) /dev/zero | tr '\0' o >"$root/old"
cp "$root/old" "$disk/report.qvx"
start stashx
replace_with "$windisk\\report"
error_box_says "ファイル $windisk\\report.qvx は保存できません."
cmp -s "$disk/report.qvx" "$root/old" || fail "the old target was not kept"
expect_eq "$(ls -A "$disk")" report.qvx "nothing left beside the target"
cmp -s "$app/qvfilex/temp.qvx" "$root/working-before" || fail "working file changed"
expect_eq "$(ini)" "[RWfolder]"$'\n'"Name=$windisk\\" "folder remembered all the same"
# A target of two names is written in place: the room its new bytes need
# beyond the old ones (600 KiB more, with some 420 KiB free) is found
# missing before any old byte is overwritten.
ln "$disk/report.qvx" "$disk/other.qvx"
w "$host_stub_exe" write "$winapp\\qvfilex\\temp.qvx" $((1200 << 10)) 149 "$(sj Report)"
start stashx
replace_with "$windisk\\report"
error_box_says "ファイル $windisk\\report.qvx は保存できません."
cmp -s "$disk/report.qvx" "$root/old" || fail "the old target of two names was not kept"
expect_eq "$(ls -A "$disk" | LC_ALL=C sort | tr '\n' ' ')" "other.qvx report.qvx " \
  "nothing beside the target of two names"
