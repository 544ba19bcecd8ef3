#!/usr/bin/env bash
# The built Linux programs when things go wrong around them:
#   faults.sh SCENARIO STASHX STASHP HOST_STUB
#   killed        stashx killed at random moments while it replaces a 256 MiB copy
#                 over a target with an extended attribute
#   full-disk     the copy, and the settings file, on a file system that is full
#   two-at-once   stashx and stashp saving side by side on one qv.ini, read meanwhile
#   flush-order   the system calls of a save: each new file is on the disk before
#                 it takes the old one's place, and its folder after
#   planted       a save as nobody onto another user's file in a shared sticky
#                 folder: refused, with the error box
#   ini-kills     stashx killed at each system call of the steps that write qv.ini
#                 in place (a qv.ini with two names; another user's, saved by nobody)
#   unnamed       a save on a system that names no nameless file (linkat refused)
# Exit code 77 means the scenario cannot run here (printed why).
set -uo pipefail
scenario=$1 stashx=$2 stashp=$3 host=$4

support=$(dirname "$0")/../support
# shellcheck source=tests/support/common.sh
. "$support/common.sh"
# shellcheck source=tests/support/expect.sh
. "$support/expect.sh"

# A program run under strace goes without LeakSanitizer (the sanitize build's),
# which cannot work under ptrace and would end every traced run with 1.
untraced_leaks=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

# A full disk is a small tmpfs, mounted only in a mount namespace of our own,
# so that nothing stays mounted whatever becomes of us.
if [ "$scenario" == full-disk ]; then
  if ! private_mounts_possible; then
    echo "skipped: no mount namespace can be made here (it needs root)"
    exit 77
  fi
  in_private_mounts bash "$0" full-disk.private "${@:2}"
  exit
fi

root=$(mktemp -d)
mounts=()
cleanup() {
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null; done
  rm -rf "$root"
}
trap cleanup EXIT
app=$root/app out=$root/out
program_folder "$app" "$stashx" "$stashp"
mkdir -p "$out"

# The names in a folder, hidden ones included, one a line.
names() { LC_ALL=C ls -A "$1"; }
# A file of SIZE bytes, all of them BYTE (one character), unlike any working file.
filled() { head -c "$2" /dev/zero | tr '\0' "$3" >"$1"; }
working_x() { "$host" write "$app/qvfilex/temp.qvx" "$1" 149 414243442020; }
working_p() { "$host" write "$app/qvfilex/temp.qvp" "$1" 106 5051; }
signature() { stat -c '%s %Y %Z %i' "$1"; }

case $scenario in
killed)
  # The target carries an extended attribute (as a browser's origin URL), which
  # the new file must carry too: every kill leaves the old bytes or the new
  # ones, and the attribute with them.
  if ! command -v setfattr >/dev/null; then
    echo "skipped: setfattr is not installed (attr; scripts/setup)"
    exit 77
  fi
  # The new copy is 256 MiB; the old target is smaller and of other bytes,
  # so that any mix of the two, or a cut copy, matches neither.
  working_x $((256 << 20))
  work_sum=$(md5sum <"$app/qvfilex/temp.qvx")
  work_sig=$(signature "$app/qvfilex/temp.qvx")
  target=$out/report.qvx
  filled "$root/old" $((1 << 20)) o
  printf '%s\n\n' "$target" >"$root/answers"  # the path, then OK to replace
  ini_after=$'[RWfolder]\r\nName='"$out/"$'\r\n'
  origin=https://example.org/report.qvx
  old_target() { cp "$root/old" "$target" && setfattr -n user.xdg.origin.url -v "$origin" "$target"; }
  origin_of() { getfattr --only-values -n user.xdg.origin.url "$1" 2>/dev/null; }

  # One whole save first, to know how long one takes; with a hidden file
  # left beside the target, as the killed saves below will find one.
  old_target
  cp "$app/qvfilex/temp.qvx" "$out/.report.qvx~stashtmp~Leftover"
  start=$(now_us)
  "$app/stashx" <"$root/answers" >/dev/null 2>&1
  took=$(($(now_us) - start))
  cmp -s "$target" "$app/qvfilex/temp.qvx" || fail "an unhindered save did not replace the target"
  expect_eq "$(origin_of "$target")" "$origin" "the attribute after an unhindered save"
  echo "one save takes ${took} µs"

  # 30 trials, and more (up to 120) until some kills left the old bytes, some
  # the new, and some caught the copy being written: on a busy machine kills
  # may miss their moments. Only a lost or mixed file fails.
  trials=0 old=0 new=0 caught=0 left=0
  while [ "$trials" -lt 30 ] || { [ "$trials" -lt 120 ] && { [ "$old" = 0 ] || [ "$new" = 0 ] || [ "$caught" = 0 ]; }; }; do
    i=$trials
    trials=$((trials + 1))
    old_target
    rm -f "$app/qv.ini"
    # One moment in each thirtieth of a save and a half, at random within
    # it: saves after a kill vary in length with the writeback the killed
    # one left, and the last moments should find some saves done. Trials
    # beyond the first 30 spread over three saves, then four and a half.
    delay=$((took * 3 / 2 * (1 + i / 30) * ((i % 30) * 32768 + RANDOM) / (30 * 32768)))
    "$app/stashx" <"$root/answers" >/dev/null 2>&1 &
    pid=$!
    sleep "$(printf '%d.%06d' $((delay / 1000000)) $((delay % 1000000)))"
    # The new file, nameless while it is written, shows among the program's
    # open files as "OUT/#INODE (deleted)".
    if find "/proc/$pid/fd" -mindepth 1 -printf '%l\n' 2>/dev/null | grep -F "$out/#" >/dev/null; then
      caught=$((caught + 1))
    fi
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null

    at="trial $i, killed after ${delay} µs"
    if cmp -s "$target" "$root/old"; then
      old=$((old + 1))
    elif cmp -s "$target" "$app/qvfilex/temp.qvx"; then
      new=$((new + 1))
    else
      fail "$at: the target holds neither the old bytes nor the new ones"
    fi
    expect_eq "$(origin_of "$target")" "$origin" "$at: the target's attribute"
    expect_eq "$(signature "$app/qvfilex/temp.qvx")" "$work_sig" "$at: working file"
    # Left for the next save to remove: at most the hidden file of this run.
    others=$(names "$out" | grep -vxF report.qvx)
    if [ -n "$others" ]; then
      left=$((left + 1))
      expect_eq "$(wc -l <<<"$others")" 1 "$at: files left beside the target"
      grep -qvxE '\.report\.qvx~stashtmp~[A-Za-z0-9]{8}' <<<"$others" &&
        fail "$at: left beside the target: $others"
    fi
    # The settings file is written after the copy: absent, or whole.
    if [ -e "$app/qv.ini" ]; then
      expect_eq "$(cat "$app/qv.ini"; printf .)" "$ini_after." "$at: settings file"
    fi
    ini_left=$(names "$app" | grep -c '^\.qv\.ini~stashtmp~')
    [ "$ini_left" -le 1 ] || fail "$at: $ini_left hidden settings files left"
  done
  echo "killed $trials times: $old with the old bytes, $new with the new, $caught while the copy" \
    "was written, $left temporary files left"
  [ "$old" -gt 0 ] || fail "no kill in $trials landed before the copy was done"
  [ "$new" -gt 0 ] || fail "no kill in $trials landed after the copy was done"
  [ "$caught" -gt 0 ] || fail "no kill in $trials caught a copy being written"
  # A save that runs to its end removes what the killed ones left.
  "$app/stashx" <"$root/answers" >/dev/null 2>&1
  cmp -s "$target" "$app/qvfilex/temp.qvx" || fail "the last save did not replace the target"
  expect_eq "$(origin_of "$target")" "$origin" "the attribute after the last save"
  expect_eq "$(names "$out")" report.qvx "beside the target after the last save"
  expect_eq "$(names "$app" | grep -c '^\.qv\.ini~stashtmp~')" 0 "hidden settings files after the last save"
  expect_eq "$(md5sum <"$app/qvfilex/temp.qvx")" "$work_sum" "working file after all trials"
  ;;

full-disk.private)
  # out/ is a 1 MiB file system holding a 600 KiB target: a 700 KiB copy
  # would fit on its own, but not beside the old target it must not lose.
  if ! mount -t tmpfs -o size=1m tmpfs "$out" 2>/dev/null; then
    echo "skipped: a tmpfs cannot be mounted here (it needs root, or a mount namespace)"
    exit 77
  fi
  mounts+=("$out")
  working_x $((700 << 10))
  filled "$root/old" $((600 << 10)) o
  cp "$root/old" "$out/report.qvx"
  run stashx "$out/report.qvx\n\n"
  expect_eq "$code" 0 "exit code when the copy does not fit"
  expect_in "$shown" "同名ﾌｧｲﾙがあります" "overwrite prompt"
  expect_in "$shown" "ファイル $out/report.qvx は保存できません" "error text"
  cmp -s "$out/report.qvx" "$root/old" || fail "the old target was not kept"
  expect_eq "$(names "$out")" report.qvx "nothing left beside the target"
  expect_in "$(cat "$app/qv.ini")" "Name=$out/" "folder remembered all the same"

  # The settings file on a full file system: the copy lands, the settings
  # file stays as it was, and neither is reported.
  mkdir "$root/small-app"
  mount -t tmpfs -o size=16m tmpfs "$root/small-app" || { fail "second tmpfs"; passed "$scenario"; }
  mounts=("$root/small-app" "${mounts[@]}")
  app=$root/small-app
  program_folder "$app" "$stashx"
  mkdir -p "$root/disk"
  working_x 5000
  printf '[RWfolder]\r\nName=%s\r\n' "$root" >"$app/qv.ini"
  cp "$app/qv.ini" "$root/ini.before"
  dd if=/dev/zero of="$app/filler" bs=4096 count=8192 2>/dev/null  # more than the 16 MiB
  run stashx "$root/disk/report\n"
  expect_eq "$code" 0 "exit code when the settings file cannot be written"
  expect_not_in "$shown" "できません" "no error for the settings file"
  cmp -s "$root/disk/report.qvx" "$app/qvfilex/temp.qvx" || fail "copy beside a full settings folder"
  cmp -s "$app/qv.ini" "$root/ini.before" || fail "settings file changed on a full disk"
  expect_eq "$(names "$app" | tr '\n' ' ')" "filler qv.ini qvfilex stashx " "nothing left beside the settings file"
  ;;

two-at-once)
  working_x 600
  working_p 300
  # A settings file with more in it than the two entries: comments, other
  # sections, a key of the same name elsewhere, a line that is no entry and
  # one that ends in LF alone.
  pre=$'; shared by both programs\r\n[Window]\r\nLeft=10\r\n\r\n[RWfolder]\r\n; last folders\r\nName='
  mid=$'\r\nOther=kept\r\nPName='
  post=$'\r\nno entry\n\r\n[Zeta]\r\nName=not ours\r\n'
  original="$pre/old/x/$mid/old/p/$post"
  printf '%s' "$original" >"$app/qv.ini"
  chmod 640 "$app/qv.ini"
  # A well-formed file, as a reader sees it in one read: every byte of the
  # original, in order, except the two values of [RWfolder]: Name holds
  # /old/x/ or a whole folder that stashx saved to, PName /old/p/ or one that
  # stashp saved to. So no line is missing or added, no key doubled, no value
  # cut or mixed with another, and nothing else changed. (Quoted parts of the
  # pattern match as they stand.)
  well_formed() {
    [[ $1 =~ ^"$pre"(/old/x/|"$out"/x/([0-9]+)/)"$mid"(/old/p/|"$out"/p/([0-9]+)/)"$post"$ ]]
  }
  well_formed "$original" || fail "the pattern does not take the original"

  mkdir "$out/x" "$out/p"
  saves() {  # PROGRAM FOLDER: 100 saves one after the other, each into a folder of its own
    local k
    for ((k = 1; k <= 100; k++)); do
      mkdir "$out/$2/$k"
      printf '%s\n' "$out/$2/$k/r" | "$app/$1" >/dev/null 2>&1 || echo "$1 save $k: exit code $?"
      [ -s "$out/$2/$k/r.qv$2" ] || echo "$1 save $k: no copy"
    done
  }
  saves stashx x >"$root/x.log" &
  xpid=$!
  saves stashp p >"$root/p.log" &
  ppid=$!

  # The reader starts no process of its own, so it reads as often as it can.
  reads=0 last_x=0 last_p=0
  while kill -0 "$xpid" 2>/dev/null || kill -0 "$ppid" 2>/dev/null; do
    seen=
    { IFS= read -r -d '' seen <"$app/qv.ini"; } 2>/dev/null
    [ -n "$seen" ] || { fail "read $reads: unreadable or empty"; break; }
    reads=$((reads + 1))
    if ! well_formed "$seen"; then
      fail "read $reads: not well formed: $(printf '%s' "$seen" | od -c | head -20)"
      break
    fi
    # A writer that kept a stale copy of the other's entry would move it back.
    x=${BASH_REMATCH[2]:-0} p=${BASH_REMATCH[4]:-0}
    [ "$x" -ge "$last_x" ] || fail "read $reads: Name went back from $last_x to $x"
    [ "$p" -ge "$last_p" ] || fail "read $reads: PName went back from $last_p to $p"
    last_x=$x last_p=$p
  done
  wait "$xpid" "$ppid"
  echo "$reads reads while 200 saves ran"
  [ -s "$root/x.log" ] && fail "stashx: $(cat "$root/x.log")"
  [ -s "$root/p.log" ] && fail "stashp: $(cat "$root/p.log")"
  [ "$reads" -gt 0 ] || fail "the reader never read"

  printf '%s' "$pre$out/x/100/$mid$out/p/100/$post" | cmp -s - "$app/qv.ini" ||
    fail "settings file at the end: $(od -c "$app/qv.ini" | head -20)"
  expect_eq "$(stat -c %a "$app/qv.ini")" 640 "settings file's permissions"
  expect_eq "$(names "$app" | tr '\n' ' ')" "qv.ini qvfilex stashp stashx " "nothing left beside the settings file"
  ;;

flush-order)
  # What "never half-written" rests on, seen in the system calls of real
  # saves: the hidden file is flushed before the rename that puts it in the
  # target's place, and the folder is flushed after it (else a power cut
  # could leave the new name on an empty file, or the old name back).
  if ! strace -o /dev/null true 2>/dev/null; then
    echo "skipped: strace cannot trace here (scripts/setup installs it; a sandbox may forbid ptrace)"
    exit 77
  fi
  working_x 5000
  printf old >"$out/report.qvx"
  # durable TRACE FINAL WHAT: the new file was flushed before it took FINAL's
  # name, and the folder after. Made without a name (O_TMPFILE), the file is
  # flushed before linkat gives it its hidden name; made under its hidden
  # name (a file system without such files), before the rename.
  durable() {
    local dir=${2%/*} base=${2##*/} rename at hidden link link_at fd made flushed folder_flushed
    # A new file takes a name where none stood only if none came meanwhile
    # (RENAME_NOREPLACE).
    rename=$(grep -nF -e "<$dir>, \"$base\") = 0" -e "<$dir>, \"$base\", RENAME_NOREPLACE) = 0" "$1" |
      grep -E '^[0-9]+: *[0-9]+ +renameat2?\(' | head -1)
    [ -n "$rename" ] ||
      { fail "$3: nothing renamed onto $2; renames seen: $(grep -E 'rename|linkat' "$1")"; return; }
    at=${rename%%:*}
    hidden=$(sed -E 's/^[^(]*\([0-9]+<[^>]*>, "([^"]*)", .*/\1/' <<<"$rename")
    link=$(grep -nF "<$dir>, \"$hidden\", AT_SYMLINK_FOLLOW) = 0" "$1" | grep -F ' linkat(' | head -1)
    if [ -n "$link" ]; then
      link_at=${link%%:*}
      fd=$(sed -E 's|.*"/proc/self/fd/([0-9]+)".*|\1|' <<<"$link")
      made=$(grep -nE " openat\(.*O_TMPFILE.*\) = $fd<$dir/#" "$1" |
        while IFS=: read -r n _; do [ "$n" -lt "$link_at" ] && echo "$n"; done | tail -1)
      flushed=$(grep -nF "fsync($fd<$dir/#" "$1" | grep -F ') = 0' |
        while IFS=: read -r n _; do [ "$n" -gt "${made:-0}" ] && [ "$n" -lt "$link_at" ] && echo "$n"; done | head -1)
      [ -n "$made" ] && [ -n "$flushed" ] ||
        fail "$3: the new file was not flushed before it was named $hidden"
    else
      flushed=$(grep -nF "fsync(" "$1" | grep -F "<$dir/$hidden>) = 0" | head -1)
      [ -n "$flushed" ] && [ "${flushed%%:*}" -lt "$at" ] ||
        fail "$3: $hidden was not flushed before it took the place of $2"
    fi
    folder_flushed=$(grep -nF "fsync(" "$1" | grep -F "<$dir>) = 0" |
      while IFS=: read -r n _; do [ "$n" -gt "$at" ] && echo "$n" && break; done)
    [ -n "$folder_flushed" ] || fail "$3: $dir was not flushed after the rename"
  }
  for save in first second; do
    printf '%s\n\n' "$out/report.qvx" |
      strace -f -y -e trace=openat,fsync,fdatasync,linkat,rename,renameat,renameat2 -o "$root/trace" \
        "$app/stashx" >/dev/null 2>&1
    durable "$root/trace" "$out/report.qvx" "$save save: the copy"
    durable "$root/trace" "$app/qv.ini" "$save save: the settings file"
  done
  same_file "$app/qvfilex/temp.qvx" "$out/report.qvx" "the copy"
  ;;

planted)
  # A file another user put in a shared sticky folder (as /tmp) under the
  # name the saver chooses, open to all: its owner could read and change
  # what is saved into it. The save is refused, and says so.
  if [ "$(id -u)" != 0 ]; then
    echo "skipped: it needs root, to plant another user's file and save as nobody"
    exit 77
  fi
  working_x 5000
  chmod 755 "$root"
  chown -R nobody:nogroup "$app"
  chmod 1777 "$out"
  printf theirs >"$out/report.qvx"
  chown daemon:daemon "$out/report.qvx"
  chmod 666 "$out/report.qvx"
  shown=$(printf '%s\n\n' "$out/report" |
    within 60 setpriv --reuid=nobody --regid=nogroup --clear-groups "$app/stashx" 2>&1 >/dev/null)
  code=$?
  expect_eq "$code" 0 "exit code"
  expect_in "$shown" "同名ﾌｧｲﾙがあります" "overwrite prompt"
  expect_in "$shown" "ファイル $out/report.qvx は保存できません." "error text"
  expect_eq "$(head -c 40 "$out/report.qvx")" theirs "the planted file (its first bytes)"
  expect_eq "$(stat -c '%U %a' "$out/report.qvx")" "daemon 666" "its owner and mode"
  expect_eq "$(names "$out")" report.qvx "beside it"
  ;;

ini-kills)
  # Where qv.ini is not renamed it is written in place: a kill at any step
  # leaves its old text or its new one, every other section kept. Each run
  # is killed (strace) at the Nth call of one of the steps that write a
  # file, N = 1, 2, ... until a run ends on its own.
  if ! strace -o /dev/null true 2>/dev/null; then
    echo "skipped: strace cannot trace here (scripts/setup installs it; a sandbox may forbid ptrace)"
    exit 77
  fi
  working_x 5000
  chmod 755 "$root"
  pre=$'; the host\'s own\r\n[Host]\r\nWindow=1,2,3\r\n\r\n[RWfolder]\r\nName='
  post=$'\r\nPName=/p/\r\n[Zeta]\r\nLast=kept\r\n'
  new="$pre$out/$post"
  long=/a/folder/name/far/longer/than/the/one/saved/to/now/so/that/the/new/text/is/shorter/
  kinds=(two-names)
  if [ "$(id -u)" = 0 ]; then kinds+=(other-user); else echo "other-user: skipped, it needs root"; fi
  runs=0
  for kind in "${kinds[@]}"; do
    for before in "$long" /s/; do
      old="$pre$before$post"
      for step in openat write pwrite64 fallocate ftruncate fsync fcntl close; do
        for ((n = 1; ; n++)); do
          rm -f "$app/qv.ini" "$app/backup.ini" "$out/report.qvx"
          printf '%s' "$old" >"$app/qv.ini"
          as=()
          if [ "$kind" = two-names ]; then
            ln "$app/qv.ini" "$app/backup.ini"
          else
            # root's, which nobody may write but not own: written in place.
            chmod 666 "$app/qv.ini"
            chown nobody "$out"
            as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
          fi
          printf '%s\n' "$out/report" |
            within 60 env ASAN_OPTIONS="$untraced_leaks" \
              strace -f -o /dev/null -e trace="$step" -e inject="$step:signal=KILL:when=$n" \
              "${as[@]}" "$app/stashx" >/dev/null 2>&1
          code=$?
          runs=$((runs + 1))
          at="$kind, ${#before}-byte value before, killed at $step number $n"
          text=$(cat "$app/qv.ini"; printf .)
          text=${text%.}
          # Blank lines after the new text are what a stop between its write
          # and the cut of its end leaves: no reader sees them.
          trimmed=$text
          while [ "${trimmed%$'\n'}" != "$trimmed" ] && [ "$trimmed" != "$new" ]; do
            trimmed=${trimmed%$'\n'}
          done
          [ "$text" = "$old" ] || [ "$trimmed" = "$new" ] ||
            fail "$at: qv.ini holds neither the old text nor the new: $(od -c "$app/qv.ini" | head -8)"
          if [ "$kind" = two-names ]; then
            expect_eq "$(stat -c %h "$app/qv.ini")" 2 "$at: qv.ini's names"
            cmp -s "$app/qv.ini" "$app/backup.ini" || fail "$at: its second name sees other bytes"
          else
            expect_eq "$(stat -c '%U %a' "$app/qv.ini")" "root 666" "$at: its owner and mode"
          fi
          [ "$code" = 137 ] || break
        done
        [ "$code" = 0 ] || fail "$kind: a run at $step number $n ended with $code"
        [ "$kind" = two-names ] || chown root "$out"
      done
      # The last run of each ended on its own: the new text, whole.
      expect_eq "$(cat "$app/qv.ini"; printf .)" "$new." "$kind, ${#before}-byte value before: after a whole save"
    done
  done
  echo "$runs runs, each killed at one step or run to its end"
  ;;

unnamed)
  # A system that will not name a file made without one (linkat refused, as
  # for a process without /proc or CAP_DAC_READ_SEARCH on a kernel before
  # 6.10): the copy and qv.ini are made again under their hidden names and
  # renamed as ever.
  if ! strace -o /dev/null true 2>/dev/null; then
    echo "skipped: strace cannot trace here (scripts/setup installs it; a sandbox may forbid ptrace)"
    exit 77
  fi
  working_x 70000
  printf old >"$out/report.qvx"
  printf '[RWfolder]\r\nName=/a/\r\n' >"$app/qv.ini"
  before=$(stat -c %i "$out/report.qvx")
  printf '%s\n\n' "$out/report.qvx" |
    within 60 env ASAN_OPTIONS="$untraced_leaks" \
      strace -f -o "$root/trace" -e trace=linkat,renameat,renameat2 -e inject=linkat:error=ENOENT \
      "$app/stashx" >/dev/null 2>"$root/shown"
  expect_eq "$?" 0 "exit code"
  expect_not_in "$(cat "$root/shown")" "できません" "no error box"
  same_file "$app/qvfilex/temp.qvx" "$out/report.qvx" "the copy"
  [ "$(stat -c %i "$out/report.qvx")" != "$before" ] || fail "the copy was written in place, not renamed"
  expect_eq "$(cat "$app/qv.ini")" $'[RWfolder]\r\nName='"$out/"$'\r' "qv.ini"
  grep -q 'linkat(.*= -1 ENOENT' "$root/trace" || fail "no linkat was refused: $(cat "$root/trace")"
  grep -q '\.report\.qvx~stashtmp~[A-Za-z0-9]\{8\}", .*"report\.qvx"' "$root/trace" ||
    fail "the copy did not take its name from a hidden one: $(cat "$root/trace")"
  expect_eq "$(names "$out")" report.qvx "beside the target"
  expect_eq "$(names "$app" | tr '\n' ' ')" "qv.ini qvfilex stashp stashx " "beside qv.ini"
  ;;

*)
  echo "unknown scenario $scenario"
  exit 2
  ;;
esac

passed "$scenario"
