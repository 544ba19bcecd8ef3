#!/usr/bin/env bash
# The Linux stashx killed at the entry of each system call its save makes,
# one run per call, by strace's fault injection (no timer):
#   cutoff.sh WAY STASHX HOST_STUB
#   renamed    a plain 0644 target with a user.* attribute and an access list
#              (of another group, as root), and a qv.ini that is replaced
#   in-place   a target with two names, and a qv.ini with two names
#   new        no target yet, and no qv.ini yet
# One whole save is traced first: every call after the answer is read is a
# moment to kill at (calls that repeat more than eight times are sampled:
# the first, the last and six evenly between). After each killed run the
# target holds the old bytes or the new ones with all it was (in place: each
# byte the old file's or the new one's at its place, the file and its names
# the same, as docs/replacing.md allows there), qv.ini the old or the new
# text with every other section, nothing but the program's own marked hidden
# files has appeared, and the next save runs to its end and leaves nothing.
# Exit code 77 means strace cannot trace here (printed why).
set -uo pipefail
way=$1 stashx=$2 host=$3

support=$(dirname "$0")/../support
# shellcheck source=tests/support/common.sh
. "$support/common.sh"
# shellcheck source=tests/support/expect.sh
. "$support/expect.sh"

if ! strace -o /dev/null true 2>/dev/null; then
  echo "skipped: strace cannot trace here (scripts/setup installs it; a sandbox may forbid ptrace)"
  exit 77
fi
case $way in
renamed | in-place | new) ;;
*)
  echo "unknown way $way"
  exit 2
  ;;
esac

export LC_ALL=C.UTF-8
umask 022
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
chmod 755 "$root"
app=$root/app out=$root/out target=$root/out/report.qvx ini=$root/app/qv.ini
program_folder "$app" "$stashx"
# 3 MiB of new bytes over an old file of 4 MiB of others: any cut or mix of
# the two is neither.
"$host" write "$app/qvfilex/temp.qvx" $((3 << 20)) 149 414243442020
cp "$app/qvfilex/temp.qvx" "$root/working"
head -c $((4 << 20)) /dev/zero | tr '\0' o >"$root/old"
printf '%s\n\n' "$target" >"$root/answers" # the path, then OK to replace

# qv.ini as a host leaves it: its own sections around ours, a big one among
# them, and a folder remembered from before whose name is longer than the
# new one, so that the new text is the shorter.
remembered=$root/remembered/by/an/earlier/save/of/stashx
mkdir -p "$remembered"
{
  printf '; written by the host\r\n[Host]\r\nWindow=10,10,640,480\r\n\r\n'
  printf '[RWfolder]\r\nName=%s/\r\nPName=/data/p/\r\n\r\n[Items]\r\n' "$remembered"
  seq -f 'Item%05g=a value the host keeps, of some length, for each of its items' 4000 |
    sed 's/$/\r/'
  printf '\r\n[Tail]\r\nLast=1\r\n'
} >"$root/ini.old"
sed "s|^Name=.*\r\$|Name=$out/\r|" "$root/ini.old" >"$root/ini.new"
printf '[RWfolder]\r\nName=%s/\r\n' "$out" >"$root/ini.first"

# The names in a folder, hidden ones included, one a line.
names() { LC_ALL=C ls -A "$1"; }
# What a file is, its bytes aside: mode, owner, group, and every extended
# attribute (the access list among them) with its value.
is() {
  stat -c '%a %u %g' "$1"
  getfattr --absolute-names -d -m - -e hex "$1" 2>/dev/null | grep -v '^# file:'
}
# The lines of a profile, blank ones aside.
lines_of() { grep -av $'^[ \t\r]*$' "$1"; }
# True when FILE is made of NEW's first bytes and OLD's after them, as a
# write in place leaves a file it was cut off in: as long as OLD, or as NEW
# once cut to its length.
mixed_of() {
  local file=$1 new=$2 old=$3 size at
  size=$(stat -c %s "$file")
  [ "$size" = "$(stat -c %s "$old")" ] || [ "$size" = "$(stat -c %s "$new")" ] || return 1
  at=$(cmp "$file" "$new" 2>/dev/null | sed -nE 's/.* differ: (byte|char) ([0-9]+),.*/\2/p')
  [ -z "$at" ] && at=$(($(stat -c %s "$new") + 1)) # the new bytes whole, perhaps more after
  [ "$at" -gt "$size" ] && return 0
  cmp -s -i "$((at - 1)):$((at - 1))" "$file" "$old"
}

# The scene, laid out anew before each run, the same to the byte, so that
# each run makes the same calls as the traced one.
lay_out() {
  rm -rf "$out" "$ini" "$root/ini-name2"
  mkdir "$out"
  case $way in
  renamed)
    cp "$root/old" "$target"
    chmod 644 "$target"
    # A group other than the saver's own, where the saver may give it.
    [ "$(id -u)" = 0 ] && chgrp users "$target" 2>/dev/null
    setfattr -n user.xdg.origin.url -v https://example.org/report.qvx "$target" 2>/dev/null
    setfacl -m u:nobody:r "$target" 2>/dev/null
    cp "$root/ini.old" "$ini"
    chmod 640 "$ini"
    ;;
  in-place)
    cp "$root/old" "$target"
    ln "$target" "$out/same.qvx"
    cp "$root/ini.old" "$ini"
    ln "$ini" "$root/ini-name2"
    ;;
  new) ;;
  esac
  out_names=$(names "$out")
  app_names=$(names "$app")
  target_was=$( [ -e "$target" ] && is "$target")
  target_inode=$( [ -e "$target" ] && stat -c %i "$target")
  ini_was=$( [ -e "$ini" ] && is "$ini")
  ini_inode=$( [ -e "$ini" ] && stat -c %i "$ini")
}

# Nothing in FOLDER but the names it had (BEFORE, each still there), the
# file saved there (SAVED) and hidden files of the form a save marks its own
# with, for that file (STEM, as a pattern); each of them no more readable
# than MODE says.
only_marked_left() {
  local folder=$1 before=$2 saved=$3 stem=$4 mode=$5 at=$6 name extra
  while IFS= read -r name; do
    [ -z "$name" ] || [ "$name" = "$saved" ] && continue
    grep -qxF -- "$name" <<<"$before" && continue
    if [[ $name =~ ^\.$stem~stashtmp~[A-Za-z0-9]{8}$ ]]; then
      extra=$((8#$(stat -c %a "$folder/$name") & ~8#$mode & 8#777))
      [ "$extra" = 0 ] || fail "$at: $name left with more access than $mode"
    else
      fail "$at: $name appeared in $folder"
    fi
  done < <(names "$folder")
  while IFS= read -r name; do
    [ -z "$name" ] || [ -e "$folder/$name" ] || [ -L "$folder/$name" ] || fail "$at: $name went from $folder"
  done <<<"$before"
}

# What the killed runs left, counted: the target's old bytes, its new ones,
# a mix of the two (in place), no target yet (new), and marked hidden files.
declare -A left=([old]=0 [new]=0 [mixed]=0 [none]=0 [hidden]=0)
tally() {
  if [ ! -e "$target" ]; then
    left[none]=$((left[none] + 1))
  elif cmp -s "$target" "$root/working"; then
    left[new]=$((left[new] + 1))
  elif cmp -s "$target" "$root/old"; then
    left[old]=$((left[old] + 1))
  else
    left[mixed]=$((left[mixed] + 1))
  fi
  if names "$out" | grep '~stashtmp~' >/dev/null || names "$app" | grep '~stashtmp~' >/dev/null; then
    left[hidden]=$((left[hidden] + 1))
  fi
}

# What a run left, killed or not; WHOLE when it ran to its end.
check_after() {
  local at=$1 whole=$2
  [ "$whole" = 1 ] || tally
  case $way in
  renamed)
    if ! cmp -s "$target" "$root/working" && { [ "$whole" = 1 ] || ! cmp -s "$target" "$root/old"; }; then
      fail "$at: the target holds neither the old bytes nor the new ones"
    fi
    expect_eq "$(is "$target")" "$target_was" "$at: what the target is"
    ;;
  in-place)
    if [ "$whole" = 1 ]; then
      cmp -s "$target" "$root/working" || fail "$at: the target does not hold the new bytes"
    else
      mixed_of "$target" "$root/working" "$root/old" ||
        fail "$at: the target is not the new bytes up to a point and the old ones after"
    fi
    expect_eq "$(stat -c '%i %h' "$target") $(stat -c %i "$out/same.qvx")" \
      "$target_inode 2 $target_inode" "$at: the target's file and its two names"
    expect_eq "$(is "$target")" "$target_was" "$at: what the target is"
    ;;
  new)
    if [ -e "$target" ] || [ "$whole" = 1 ]; then
      cmp -s "$target" "$root/working" || fail "$at: the new target is not the new bytes"
      expect_eq "$(is "$target")" "$new_is" "$at: what the new target is"
    fi
    ;;
  esac
  cmp -s "$app/qvfilex/temp.qvx" "$root/working" || fail "$at: the working file changed"

  case $way in
  renamed)
    if ! cmp -s "$ini" "$root/ini.new" && { [ "$whole" = 1 ] || ! cmp -s "$ini" "$root/ini.old"; }; then
      fail "$at: qv.ini is neither the old text nor the new: $(cmp "$ini" "$root/ini.old")"
    fi
    expect_eq "$(is "$ini")" "$ini_was" "$at: what qv.ini is"
    ;;
  in-place)
    # Written in place, the text and every host section: whole lines of the
    # old text or of the new.
    local lines
    lines=$(lines_of "$ini")
    if [ "$lines" != "$(lines_of "$root/ini.new")" ] &&
      { [ "$whole" = 1 ] || [ "$lines" != "$(lines_of "$root/ini.old")" ]; }; then
      fail "$at: qv.ini is neither the old text nor the new; it ends in: $(tail -n 4 "$ini" | cat -v)"
    fi
    expect_eq "$(stat -c '%i %h' "$ini") $(stat -c %i "$root/ini-name2")" \
      "$ini_inode 2 $ini_inode" "$at: qv.ini's file and its two names"
    expect_eq "$(is "$ini")" "$ini_was" "$at: what qv.ini is"
    ;;
  new)
    if [ -e "$ini" ] || [ "$whole" = 1 ]; then
      cmp -s "$ini" "$root/ini.first" || fail "$at: the new qv.ini is not the new text"
      expect_eq "$(stat -c %a "$ini")" 644 "$at: the new qv.ini's mode"
    fi
    ;;
  esac

  if [ "$whole" = 1 ]; then
    expect_eq "$(names "$out")" "$(printf '%s\nreport.qvx\n' "$out_names" | grep -v '^$' | LC_ALL=C sort -u)" \
      "$at: beside the target"
    expect_eq "$(names "$app" | grep -vx 'qv\.ini')" "$(grep -vx 'qv\.ini' <<<"$app_names")" \
      "$at: beside qv.ini"
  else
    only_marked_left "$out" "$out_names" report.qvx 'report\.qvx' \
      "$( [ "$way" = new ] && echo 644 || stat -c %a "$target")" "$at"
    only_marked_left "$app" "$app_names" qv.ini 'qv\.ini' \
      "$( [ -e "$ini" ] && stat -c %a "$ini" || echo 644)" "$at"
  fi
  expect_eq "$(names "$app/qvfilex")" temp.qvx "$at: the working folder"
}

# LeakSanitizer (the sanitize build) cannot work in a traced process and
# fails its exit; traced runs go without it, the whole saves keep it.
traced() { ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace "$@"; }

# One whole save, traced: which calls it makes after the answer is read, as
# "NAME N" (the Nth call of that name since the program started).
lay_out
traced -f -o "$root/whole.trace" "$app/stashx" <"$root/answers" >/dev/null 2>&1
code=$?
expect_eq "$code" 0 "the traced save's exit code"
if [ "$way" = new ]; then
  new_is=$(is "$target")
  expect_eq "$(stat -c %a "$target")" 644 "the new target's mode"
fi
check_after "the traced save" 1
awk 'NR == FNR { if ($0 ~ /^[0-9]+ +read\(0, / && $0 !~ / = 0$/) answer = FNR; next }
     match($0, /^[0-9]+ +[a-z0-9_]+\(/) {
       call = substr($0, RSTART, RLENGTH); sub(/^[0-9]+ +/, "", call); sub(/\($/, "", call)
       count[call]++
       if (answer && FNR > answer) print call, count[call]
     }' "$root/whole.trace" "$root/whole.trace" >"$root/calls"
[ -s "$root/calls" ] || { fail "no call after the answer in the trace"; passed "$way"; }

# The moments: every call of each name, or eight of a name made more often.
awk '{ n[$1]++; at[$1, n[$1]] = $2 }
     END {
       for (call in n) {
         if (n[call] <= 8) { for (i = 1; i <= n[call]; i++) print call, at[call, i]; continue }
         last = 0
         for (k = 0; k < 8; k++) {
           i = 1 + int(k * (n[call] - 1) / 7)
           if (i != last) print call, at[call, i]
           last = i
         }
       }
     }' "$root/calls" | sort -k1,1 -k2,2n >"$root/moments"
echo "$(wc -l <"$root/calls") calls after the answer, $(cut -d' ' -f1 "$root/calls" | sort -u | wc -l)" \
  "names; $(wc -l <"$root/moments") runs, each killed at one"

# A run killed by strace at the entry of the Nth call of CALL; its exit code
# is the program's (137: killed). Run with 2>/dev/null, so that the shell's
# word of the kill stays out of the log.
killed_at() {
  traced -f -o "$root/killed.trace" -e trace="$1" -e inject="$1:signal=KILL:when=$2" \
    "$app/stashx" <"$root/answers" >/dev/null 2>&1
}

runs=0
while read -r call n; do
  runs=$((runs + 1))
  at="killed at $call #$n"
  lay_out
  killed_at "$call" "$n" 2>/dev/null
  code=$?
  # The kill landed where it was meant to: the program died of it, at the
  # Nth call of that name.
  made=$(grep -cE "^[0-9]+ +$call\(" "$root/killed.trace")
  if [ "$code" != 137 ] || [ "$made" != "$n" ] ||
    [ "$(tail -1 "$root/killed.trace" | sed -E 's/^[0-9]+ +//')" != "+++ killed by SIGKILL +++" ]; then
    fail "$at: the kill did not land (exit code $code, $made such calls made)"
    continue
  fi
  check_after "$at" 0
  # The next save runs to its end and clears what the killed one left.
  "$app/stashx" <"$root/answers" >/dev/null 2>&1
  code=$?
  expect_eq "$code" 0 "$at, then a whole save: exit code"
  check_after "$at, then a whole save" 1
done <"$root/moments"
echo "$runs runs killed, each followed by a whole save; the target left with its old bytes" \
  "${left[old]} times, its new ones ${left[new]}, a mix ${left[mixed]}, none there ${left[none]};" \
  "marked hidden files left ${left[hidden]} times"
# The moments spanned the save: some runs were killed before the new bytes
# took the target's name, some after, and (renamed) some with the finished
# copy under its hidden name.
case $way in
renamed)
  [ "${left[old]}" -gt 0 ] && [ "${left[new]}" -gt 0 ] && [ "${left[hidden]}" -gt 0 ] ||
    fail "the kills did not span the save"
  ;;
in-place) [ "${left[old]}" -gt 0 ] && [ "${left[new]}" -gt 0 ] || fail "the kills did not span the save" ;;
new) [ "${left[none]}" -gt 0 ] && [ "${left[new]}" -gt 0 ] || fail "the kills did not span the save" ;;
esac
passed "$way"
