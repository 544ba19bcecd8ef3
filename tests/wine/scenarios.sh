#!/usr/bin/env bash
# The Windows programs under Wine, in a virtual X display, driven through
# their windows:
#   scenarios.sh SCENARIO BUILD_DIR
# BUILD_DIR holds programs/stashx.exe, programs/stashp.exe,
# tests/tools/host_stub.exe and tests/wine/driver.exe. Screenshots go to
# BUILD_DIR/screenshots.
set -uo pipefail
scenario=$1 build=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# A full disk is a small tmpfs mounted in a mount namespace of the
# scenario's own, so that nothing stays mounted whatever becomes of it; the
# Wine server and the program start inside it and see the mount. Exit code
# 77: it cannot be made here.
if [ "$scenario" = full-disk ]; then
  if ! unshare --mount --propagation private true 2>/dev/null; then
    echo "skipped: no mount namespace can be made here (it needs root)"
    exit 77
  fi
  # A server left outside the namespace would open the files for it.
  WINEPREFIX=$build/wineprefix-gui wineserver -k 2>/dev/null
  exec unshare --mount --propagation private bash "$0" full-disk.private "$2"
fi
wine_run=$here/../../scripts/wine-run
# A prefix of their own: each scenario ends by stopping its Wine server, and
# its desktop belongs to the scenario's display.
prefix=$build/wineprefix-gui
# The code page under test: 932 but in the scenarios named after another one,
# which run in a prefix of their own with the locale that gives it.
lang=ja_JP.UTF-8
# host_sections KIB: a qv.ini of about KIB KiB in the form Wine writes
# (CR LF, no blank lines): the program's section with an old folder, then the
# host's sections.
host_sections() {
  printf '[RWfolder]\r\nName=C:\\old\\\r\n'
  awk -v n="$(($1 * 1024 / 64))" 'BEGIN {
    for (i = 0; i < n; i++) printf "[host%05d]\r\nkey=value %05d of the host, kept\r\n", i, i
  }'
}

case $scenario in
cp1252) lang=C.UTF-8 ;;
cp936) lang=zh_CN.UTF-8 ;;
cp949) lang=ko_KR.UTF-8 ;;
cp950) lang=zh_TW.UTF-8 ;;
esac
[ "$lang" = ja_JP.UTF-8 ] || prefix=$build/wineprefix-gui-${scenario}
# The display scale belongs to the prefix: the scenario that changes it has a
# prefix of its own.
[ "$scenario" = placement ] && prefix=$build/wineprefix-dpi
# Wine leaves permission checks to the kernel, which lets root write over a
# read-only file. The scenario that needs Windows' refusal runs Wine as an
# ordinary user (nobody), with a prefix and a home of that user's.
as_user=() user_stage="" xvfb="" root="" drive_link="" disk=""
cleanup() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null
  stop_wine
  [ -z "$drive_link" ] || rm -f "$drive_link"
  [ -z "$disk" ] || { umount "$disk"; rmdir "$disk"; }
  [ -z "$root" ] || rm -rf "$root"
  [ -z "$user_stage" ] && return
  # The server folder Wine keeps for that user's prefix, named after it.
  [ -d "$prefix" ] && rm -rf "/tmp/.wine-65534/$(stat -c 'server-%d-%i' "$prefix" |
    awk -F- '{printf "server-%x-%x", $2, $3}')"
  rm -rf "$user_stage"
}
trap cleanup EXIT
if { [ "$scenario" = target-faults ] || [ "$scenario" = folder-refuses ]; } && [ "$(id -u)" = 0 ]; then
  # Staged in a folder of that user's, outside the build tree, which that
  # user may not be able to reach.
  user_stage=$(mktemp -d /tmp/stash-wine-user.XXXXXX)
  # wine-run finds the shared script library at ../tests/support from itself.
  mkdir -p "$user_stage/tools" "$user_stage/tests/support"
  cp "$build/tests/wine/driver.exe" "$build/tests/tools/host_stub.exe" "$wine_run" "$user_stage/tools/"
  cp "$here/../support/common.sh" "$user_stage/tests/support/"
  wine_run=$user_stage/tools/wine-run
  chown -R 65534:65534 "$user_stage"
  prefix=$user_stage/prefix
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$user_stage")
  driver_exe=$user_stage/tools/driver.exe host_stub_exe=$user_stage/tools/host_stub.exe
  cd "$user_stage" || exit 1  # a working folder that user can reach; every path here is absolute
fi
: "${driver_exe:=$build/tests/wine/driver.exe}" "${host_stub_exe:=$build/tests/tools/host_stub.exe}"
shots=$build/screenshots
mkdir -p "$shots"
# shellcheck source=tests/support/common.sh
. "$here/../support/common.sh"
# shellcheck source=tests/support/expect.sh
. "$here/../support/expect.sh"

# The controls of the save dialog and of a message box, by their ids.
name_box=1148 type_box=1136 folder_box=1137 message_text=65535 ok_button=1 cancel_button=2

# Shift_JIS bytes of a UTF-8 text, in hex.
sj() { enc 932 "$1"; }
w() { "${as_user[@]}" "$wine_run" --lang "$lang" "$prefix" "$@"; }
stop_wine() { WINEPREFIX=$prefix "${as_user[@]}" wineserver -k 2>/dev/null || true; }
# Bytes of a UTF-8 text in code page CP, in hex; and as they are, in hex.
enc() { printf '%s' "$2" | iconv -f UTF-8 -t "CP$1" | od -An -tx1 | tr -d ' \n'; }
hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
raw() { printf '%s' "$2" | iconv -f UTF-8 -t "CP$1"; }
drive() { w "$driver_exe" "$@" | tr -d '\r'; }
shot() { import -display "$DISPLAY" -window root "$shots/$scenario-$1.png" && echo "screenshot: $shots/$scenario-$1.png"; }

# Nothing left over from an earlier run may hold the prefix's desktop.
stop_wine

# A display of our own.
start_xvfb
xvfb=$xvfb_pid

# The program folder on the Wine drive C:.
w cmd /c exit >/dev/null 2>&1  # makes the prefix if it is new
if [ "$lang" != ja_JP.UTF-8 ]; then
  # As on Windows, whose fonts link to a Japanese one for characters they
  # lack, so that screenshots show the Japanese texts of a system that is not
  # Japanese.
  for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif" "MS Sans Serif"; do
    w reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
      /v "$face" /t REG_MULTI_SZ /d 'ipag.ttf,IPAGothic' /f >/dev/null 2>&1
  done
fi
dir=stash-$scenario-$$
root=$prefix/drive_c/$dir
app=$root/app out=$root/out
winapp="C:\\$dir\\app" winout="C:\\$dir\\out"
program_folder "$app" "$build/programs/stashx.exe" "$build/programs/stashp.exe"
mkdir -p "$out"
[ ${#as_user[@]} -eq 0 ] || chown -R 65534:65534 "$root"

# Titles: "Report" then blanks for stashx; "P" and two blanks for stashp.
w "$host_stub_exe" write "$winapp\\qvfilex\\temp.qvx" 500 149 \
  "$(sj "Report")$(printf '20%.0s' {1..24})"
w "$host_stub_exe" write "$winapp\\qvfilex\\temp.qvp" 300 106 \
  "502020$(printf '00%.0s' {1..27})"

# start PROGRAM: runs it in the background; `finish` waits for its exit code.
start() { w "$app/$1.exe" & program=$!; }
finish() { wait "$program"; code=$?; }
ini() { tr -d '\r' <"$app/qv.ini" 2>/dev/null; }
dialog() { drive wait "$(sj 名前を付けて保存)" 20000; }
# The error box: a dialog captioned with the program's title (the hidden
# application window has the same caption).
error_box() {
  local e
  for _ in $(seq 100); do
    e=$(drive list | awk -v c="$(sj "$1")" '$2 == "#32770" && $8 == c {print $1}' | head -1)
    [ -n "$e" ] && echo "$e" && return 0
    sleep 0.2
  done
  return 1
}
# host_holds PATH: the host stand-in holds the file open, as the host does
# while it works on it, until host_lets_go.
host_holds() {
  coproc holder { w "$host_stub_exe" hold "$1"; }
  read -r held <&"${holder[0]}"
  expect_eq "${held%$'\r'}" held "host holds the file"
}
host_lets_go() {
  # shellcheck disable=SC1083 # closes the coprocess's input, named by its descriptor
  exec {holder[1]}>&-
}
# error_box_says TEXT: the error box shows TEXT (given in UTF-8, shown in
# Shift_JIS); OK closes it, and the run ends with exit code 0.
error_box_says() {
  local e
  e=$(error_box stashx) || {
    fail "no error box"
    return
  }
  shot error
  expect_eq "$(drive text "$e" $message_text)" "$(sj "$1")" "error text"
  drive click "$e" $ok_button
  finish
  expect_eq "$code" 0 "exit code"
}
save_as() {  # HWND PATH
  drive settext "$1" $name_box "$(printf '%s' "$2" | od -An -tx1 | tr -d ' \n')"
  drive click "$1" $ok_button
}
# replace_with PATH: chooses PATH in the save dialog and answers the
# overwrite prompt with OK.
replace_with() {
  local d m
  d=$(dialog) || { fail "no save dialog"; return 1; }
  save_as "$d" "$1"
  m=$(drive wait "$(sj 警告)" 20000) || { fail "no prompt"; return 1; }
  drive click "$m" $ok_button
}
# The Linux process that runs a Windows program: Wine runs it under the
# program's path, the first word of its command line.
linux_pid() {
  local d
  for d in /proc/[0-9]*; do
    [ "$({ tr '\0' '\n' <"$d/cmdline"; } 2>/dev/null | head -n 1)" = "$1" ] && echo "${d#/proc/}" && return 0
  done
  return 1
}
# Hidden files beside a target: every name in FOLDER but NAME, one a line.
others_than() { find "$1" -mindepth 1 -maxdepth 1 ! -name "$2" -printf '%f\n' | LC_ALL=C sort; }
# ends_alone SECONDS: true when the program ends within that time, with no
# window of its own left waiting (its code in $code).
ends_alone() {
  for _ in $(seq "$(($1 * 5))"); do
    kill -0 "$program" 2>/dev/null || { finish; return 0; }
    sleep 0.2
  done
  return 1
}

case $scenario in
propose)
  start stashx
  d=$(dialog) || fail "no save dialog"
  shot dialog
  expect_eq "$(drive text "$d" $name_box)" "$(sj Repor.qvx)" "proposed name"
  expect_eq "$(drive text "$d" $type_box)" "$(sj 'ｸｳﾞｧﾙﾌｧｲﾙ(*.qvx)')" "file type"
  expect_eq "$(drive text "$d" $folder_box)" "$(sj qvfilex)" "starts in the working folder"
  form=$(drive list | awk -v c="$(sj Form1)" '$8 == c {print $1}' | head -1)
  expect_eq "$(drive rect "$form")" "-150 -100 -25 -7" "Form1 out of sight"
  drive list | awk '{print $8}' | grep -qx "$(sj stashx)" || fail "no window titled stashx"
  save_as "$d" "$winout\\report"
  finish
  expect_eq "$code" 0 "exit code"
  cmp -s "$app/qvfilex/temp.qvx" "$out/report.qvx" || fail "copy differs"
  expect_eq "$(ini)" "[RWfolder]"$'\n'"Name=$winout\\" "settings file"
  # The next run opens where this one saved.
  start stashx
  d=$(dialog) || fail "no save dialog on the second run"
  expect_eq "$(drive text "$d" $folder_box)" "$(sj out)" "starts in the folder saved to"
  drive click "$d" $cancel_button
  finish
  ;;
overwrite)
  printf old >"$out/report.qvx"
  for answer in 2 1; do
    start stashx
    d=$(dialog) || fail "no save dialog"
    save_as "$d" "$winout\\report.qvx"
    m=$(drive wait "$(sj 警告)" 20000) || fail "no prompt"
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
  ;;
cancel)
  start stashx
  d=$(dialog) || fail "no save dialog"
  drive click "$d" $cancel_button
  finish
  expect_eq "$code" 0 "exit code"
  expect_eq "$(ls -A "$out")" "" "no copy"
  [ -e "$app/qv.ini" ] && fail "settings written"
  ;;
locked)
  host_holds "$winapp\\qvfilex\\temp.qvx"
  start stashx
  error_box_says "ファイル $winapp\\qvfilex\\temp.qvx は開けません."
  host_lets_go
  ;;
copy-fails)
  mkdir "$out/report.qvx"
  start stashx
  d=$(dialog) || fail "no save dialog"
  save_as "$d" "$winout\\report"
  error_box_says "ファイル $winout\\report.qvx は保存できません."
  expect_eq "$(ini)" "[RWfolder]"$'\n'"Name=$winout\\" "folder remembered all the same"
  ;;
two-programs)
  # 表 and ソ end in the byte of "\": the folder is remembered whole. Wine
  # keeps Windows names as UTF-8 on the Linux side.
  sjdir=$(printf '%s' 表ソ | iconv -f UTF-8 -t CP932)
  mkdir "$out/表ソ"
  start stashp
  d=$(dialog) || fail "no save dialog"
  expect_eq "$(drive text "$d" $name_box)" "$(sj 'P  .qvp')" "raw title keeps blanks"
  save_as "$d" "$winout\\$sjdir\\p"
  finish
  start stashx
  d=$(dialog) || fail "no save dialog"
  save_as "$d" "$winout\\report.QVX"
  finish
  cmp -s "$app/qvfilex/temp.qvp" "$out/表ソ/p.qvp" || fail "stashp's copy"
  cmp -s "$app/qvfilex/temp.qvx" "$out/report.QVX.qvx" || fail "stashx's copy"
  expect_eq "$(ini | od -An -tx1 | tr -d ' \n')" \
    "$(printf '%s\n' "[RWfolder]" "PName=$winout\\$sjdir\\" "Name=$winout\\" | od -An -tx1 | tr -d ' \n')" \
    "both entries"
  ;;
start-request)
  # Started as a shortcut may ask: normal, maximized, minimized without
  # activation. The framework applies the request to its windows when the
  # message loop starts; a program of ours on the framework alone reports how
  # they were left (form: visible zoomed iconic; application: visible iconic;
  # whether each shown window has its icons).
  cp "$build/tests/wine/start_probe.exe" "$app/"
  probe() { drive start "$1" "$winapp\\start_probe.exe"; }
  expect_eq "$(probe 1)" "form=1 0 0 application=1 0 icons=1 1" "normal start"
  expect_eq "$(probe 3)" "form=1 1 0 application=1 0 icons=1 1" "maximized start: form covers the screen"
  expect_eq "$(probe 7)" "form=0 0 0 application=1 1 icons=1 1" "minimized start: only the taskbar button"
  # The save dialog itself shows and works, whatever the request.
  for show in 3 7; do
    drive start "$show" "$winapp\\stashx.exe" & program=$!
    d=$(dialog) || fail "start $show: no save dialog"
    shot "dialog-$show"
    expect_eq "$(drive text "$d" $name_box)" "$(sj Repor.qvx)" "start $show: proposed name"
    save_as "$d" "$winout\\start-$show"
    finish
    expect_eq "$code" 0 "start $show: exit code"
    cmp -s "$app/qvfilex/temp.qvx" "$out/start-$show.qvx" || fail "start $show: copy differs"
  done
  ;;
target-faults)
  # A read-only target, then a target whose folder is not there: each copy
  # fails and its error box shows; the old file and the working file stay as
  # they were, nothing is created, and the folder is remembered all the same.
  cp "$app/qvfilex/temp.qvx" "$root/working-before"
  printf old >"$out/report.qvx"
  # Owned by the user Wine runs as, so that only the attribute refuses it.
  [ ${#as_user[@]} -eq 0 ] || chown 65534:65534 "$out/report.qvx"
  chmod a-w "$out/report.qvx"  # Wine's read-only attribute
  for target in "report" "missing\\report"; do
    start stashx
    d=$(dialog) || fail "$target: no save dialog"
    save_as "$d" "$winout\\$target"
    # A read-only file is still there: the overwrite prompt comes first.
    if [ "$target" = report ]; then
      m=$(drive wait "$(sj 警告)" 20000) || fail "$target: no prompt"
      drive click "$m" $ok_button
    fi
    e=$(error_box stashx) || fail "$target: no error box"
    shot "error-${target%%\\*}"
    expect_eq "$(drive text "$e" $message_text)" "$(sj "ファイル $winout\\$target.qvx は保存できません.")" "$target: error text"
    drive click "$e" $ok_button
    finish
    expect_eq "$code" 0 "$target: exit code"
    expect_eq "$(ini)" "[RWfolder]"$'\n'"Name=$winout\\${target%report}" "$target: folder remembered"
  done
  expect_eq "$(cat "$out/report.qvx")" old "read-only target kept"
  expect_eq "$(ls -A "$out")" report.qvx "nothing created beside it"
  cmp -s "$app/qvfilex/temp.qvx" "$root/working-before" || fail "working file changed"
  ;;
cp1252 | cp936 | cp949 | cp950)
  # A system in another code page: the program folder's name ends in a
  # character whose last byte opens a character in code page 932 (and for
  # 950, holds one whose second byte is "\"), so a Shift_JIS scan would lose
  # the separator after it. The host writes its title in the system's code
  # page; typed names, the remembered folder and the error box's path are in
  # it too, and the fixed Japanese texts read as Japanese all the same.
  cp=${scenario#cp}
  case $cp in
  1252) folder=Café title=Noël proposal=Noë ;;
  936) folder=万 title=中文报告 proposal=中文报 ;;
  949) folder=결 title=보고서 proposal=보고 ;;
  950) folder=許丞 title=報告書 proposal=報告 ;;
  esac
  # The program in C:\<dir>\<folder>, saved to C:\<dir>\out\<folder>.
  mv "$app" "$root/$folder"
  app=$root/$folder
  # Given to Wine on its command line, in the Linux side's UTF-8.
  winapp_here="C:\\$dir\\$folder"
  mkdir "$out/$folder"
  field=$(enc "$cp" "$title")
  w "$host_stub_exe" write "$winapp_here\\qvfilex\\temp.qvx" 500 149 "$field$(printf '20%.0s' $(seq $((30 - ${#field} / 2))))"
  cp_dialog() { drive wait-class "#32770" 20000; }

  start stashx
  d=$(cp_dialog) || fail "no save dialog"
  sleep 1  # drawn in full before the screenshot
  shot dialog
  expect_eq "$(drive text "$d" $name_box)" "$(enc "$cp" "$proposal.qvx")" "proposal by the code page's title rule"
  expect_eq "$(drive text "$d" $folder_box)" "$(hex qvfilex)" "starts in the working folder"
  save_as "$d" "$winout\\$(raw "$cp" "$folder")\\$(raw "$cp" "$folder").qvx"
  finish
  expect_eq "$code" 0 "exit code"
  same_file "$app/qvfilex/temp.qvx" "$out/$folder/$folder.qvx" "the typed name keeps its extension once"
  expect_eq "$(ls -A "$out/$folder")" "$folder.qvx" "nothing else saved"
  expect_eq "$(ini | iconv -f "CP$cp" -t UTF-8)" "[RWfolder]"$'\n'"Name=$winout\\$folder\\" "the folder remembered whole"

  # The next run opens there; the same name asks before replacing, in Japanese.
  start stashx
  d=$(cp_dialog) || fail "no save dialog on the second run"
  expect_eq "$(drive text "$d" $folder_box)" "$(enc "$cp" "$folder")" "starts in the folder saved to"
  save_as "$d" "$winout\\$(raw "$cp" "$folder")\\$(raw "$cp" "$folder")"
  m=$(drive wait-unicode "$(hex 警告)" 20000) || fail "no prompt captioned 警告"
  sleep 1
  shot prompt
  expect_eq "$(drive unicode "$m" $message_text)" "$(hex $'同名ﾌｧｲﾙがあります\n\r上書きして良いですか。')" "prompt text in Unicode"
  expect_eq "$(drive unicode "$m" $ok_button)" "$(hex OK)" "OK button"
  expect_eq "$(drive unicode "$m" $cancel_button)" "$(hex キャンセル)" "cancel button"
  drive click "$m" $cancel_button
  finish
  expect_eq "$code" 0 "exit code after the prompt"

  # The error box: captioned with the program's name, its text Japanese with
  # the path whole.
  host_holds "$winapp_here\\qvfilex\\temp.qvx"
  start stashx
  e=$(error_box stashx) || fail "no error box captioned stashx"
  sleep 1
  shot error
  expect_eq "$(drive unicode "$e" $message_text)" "$(hex "ファイル $winapp_here\\qvfilex\\temp.qvx は開けません.")" "error text in Unicode"
  drive click "$e" $ok_button
  finish
  expect_eq "$code" 0 "exit code after the error box"
  host_lets_go
  ;;
killed)
  # stashx killed with SIGKILL while it replaces an old target: first at 20
  # moments spread over the life of its hidden file, with a 256 MiB copy;
  # then at 40 moments around the one at which the finished copy takes the
  # target's name, with a 32 MiB copy. The old target is smaller and of other
  # bytes, so that any mix of the two, or a cut copy, matches neither.
  head -c $((1 << 20)) /dev/zero | tr '\0' o >"$root/old"
  target=$out/report.qvx
  hidden_name='~report\.qvx~stashtmp~[A-Za-z0-9]{8}'
  now_us() { local t=${EPOCHREALTIME/./}; echo $((10#$t)); }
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
  # trials LABEL COUNT FROM SPAN: COUNT saves, each killed at one moment in
  # its COUNTth part of SPAN µs from FROM µs after the hidden file appears,
  # at random within it.
  trials() {
    local label=$1 count=$2 from=$3 span=$4 i delay pid d m at found others=
    old=0 new=0 left=0 hit=0
    for ((i = 0; i < count; i++)); do
      cp "$root/old" "$target"
      delay=$((from + span * (i * 32768 + RANDOM) / (count * 32768)))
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
    echo "$label: killed $hit of $count times while running: $old with the old bytes, $new with the new, $left hidden files left"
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
  trials spread 20 0 $((gone * 6 / 5))
  [ "$old" -gt 0 ] || fail "no kill landed before the copy was in place"
  [ "$left" -gt 0 ] || fail "no kill caught a copy under way"
  last_save

  working $((32 << 20))
  measure
  # From 3/4 of the way to the rename to a quarter of that after it.
  trials rename 40 $((renamed * 3 / 4)) $((renamed / 2))
  [ "$hit" -ge 20 ] || fail "only $hit of 40 kills found the program running"
  last_save
  ;;
ini-killed)
  # stashx killed with SIGKILL at 20 moments of its settings write while
  # qv.ini holds 1 MiB of the host's sections besides the program's entry.
  # Each time qv.ini is whole: as it was before the save or as the save
  # leaves it, byte for byte, every host section there.
  host_sections 1024 >"$app/qv.ini"
  mkdir -p "$out/a" "$out/b"
  now_us() { local t=${EPOCHREALTIME/./}; echo $((10#$t)); }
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
    echo "$at: qv.ini $found"
  done
  echo "killed 20 times: qv.ini $before times as before, $after times as saved"
  # A whole save leaves nothing of the killed ones beside qv.ini.
  cp "$root/ini-a" "$app/qv.ini"
  save_to b last
  cmp -s "$app/qv.ini" "$root/ini-b" || fail "the last save did not write qv.ini"
  expect_eq "$(ls -A "$app" | LC_ALL=C sort | tr '\n' ' ')" "qv.ini qvfilex stashp.exe stashx.exe " \
    "files beside qv.ini after the last save"
  ;;
ini-two-at-once)
  # stashx and stashp save at the same moment, 50 times, on one qv.ini that
  # holds the host's sections: each time both keep their folder, and the
  # host's sections stay.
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
    for _ in $(seq 100); do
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
      ends_alone 30 || { fail "round $r: a program did not end"; kill "$x" "$p" 2>/dev/null; break 2; }
    done
    expect_eq "$(tr -d '\r' <"$app/qv.ini" | grep -a -c -x -F -e "Name=$winout\\r$r\\" -e "PName=$winout\\r$r\\")" 2 \
      "round $r: both folders in qv.ini"
    expect_eq "$(host_lines)" "$hosts" "round $r: host sections"
  done
  cmp -s "$app/qvfilex/temp.qvx" "$out/r$((rounds - 1))/Repor.qvx" || fail "stashx's last copy"
  expect_eq "$(ls -A "$app" | LC_ALL=C sort | tr '\n' ' ')" "qv.ini qvfilex stashp.exe stashx.exe " \
    "files beside qv.ini"
  ;;
full-disk.private)
  # Drive Q: (or the first letter free from there) is a 1 MiB tmpfs holding
  # a 600 KiB target: the 700 KiB copy would fit on its own, but not beside
  # the old target it must not lose.
  disk=$(mktemp -d /tmp/stash-wine-disk.XXXXXX)
  if ! mount -t tmpfs -o size=1m tmpfs "$disk" 2>/dev/null; then
    rmdir "$disk"
    disk=
    echo "skipped: a tmpfs cannot be mounted here"
    exit 77
  fi
  for letter in q r s t u v w x y; do [ -e "$prefix/dosdevices/$letter:" ] || break; done
  drive_link=$prefix/dosdevices/$letter:
  ln -s "$disk" "$drive_link"
  windisk="${letter^^}:"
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
  ;;
folder-refuses)
  # A folder that takes no new file (it belongs to root; Wine runs as
  # nobody) holding a target that may be written: no hidden file can be made
  # beside it, and the copy is written over the target in place.
  printf old >"$out/report.qvx"
  if [ ${#as_user[@]} -gt 0 ]; then
    chown 65534:65534 "$out/report.qvx"
    chown 0:0 "$out" && chmod 755 "$out"
  else
    echo "(not root: the folder is that of the user running this)"
    chmod 555 "$out"
  fi
  start stashx
  replace_with "$winout\\report"
  if ! ends_alone 30; then
    e=$(error_box stashx) && { fail "the copy failed: error box"; drive click "$e" $ok_button; }
    finish
  fi
  expect_eq "$code" 0 "exit code"
  cmp -s "$app/qvfilex/temp.qvx" "$out/report.qvx" || fail "the target was not written"
  expect_eq "$(ls -A "$out")" report.qvx "nothing created beside it"
  chmod 755 "$out"
  ;;
placement)
  # Where the windows show, at 96 dpi and at 144 dpi (Wine reads LogPixels
  # from HKCU\Control Panel\Desktop first, then from the hardware profile's
  # fonts key; a process reads it when it starts). The display made above is
  # 1024 x 768. The dialog is centred across, a third of the way down; the
  # prompt is centred; Form1 is placed in the same pixels (the programs
  # declare themselves DPI-aware), above and left of the screen.
  screen_w=1024 screen_h=768
  printf old >"$out/report.qvx"
  # centred WHAT "LEFT TOP RIGHT BOTTOM" DIVISOR: the window's left edge is
  # centred across the screen, its top at 1/DIVISOR of the room left below it.
  centred() {
    local left top right bottom
    read -r left top right bottom <<<"$2"
    expect_eq "$left" $(((screen_w - (right - left)) / 2)) "$1: left edge"
    expect_eq "$top" $(((screen_h - (bottom - top)) / $3)) "$1: top edge"
  }
  width() { local left top right bottom; read -r left top right bottom <<<"$1"; echo $((right - left)); }
  # A window is visible before its controls are drawn, the more so at a
  # larger scale: the screenshot is taken once two in a row are the same.
  still_shot() {
    local raw=$root/shot.rgb
    import -display "$DISPLAY" -window root -depth 8 "rgb:$raw.last"
    for _ in $(seq 30); do
      sleep 0.3
      import -display "$DISPLAY" -window root -depth 8 "rgb:$raw"
      cmp -s "$raw" "$raw.last" && break
      mv "$raw" "$raw.last"
    done
    convert -size ${screen_w}x$screen_h -depth 8 "rgb:$raw" "$shots/$scenario-$1.png" &&
      echo "screenshot: $shots/$scenario-$1.png"
    rm -f "$raw" "$raw.last"
  }
  declare -A dialog_width prompt_width
  for dpi in 96 144; do
    stop_wine
    w reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 ||
      fail "$dpi dpi: cannot set LogPixels"
    start stashx
    d=$(dialog) || fail "$dpi dpi: no save dialog"
    still_shot "$dpi-dialog"
    dialog_rect=$(drive rect "$d")
    centred "$dpi dpi: dialog $dialog_rect" "$dialog_rect" 3
    form=$(drive list | awk -v c="$(sj Form1)" '$8 == c {print $1}' | head -1)
    form_rect=$(drive rect "$form")
    if [ "$dpi" = 96 ]; then
      expect_eq "$form_rect" "-150 -100 -25 -7" "$dpi dpi: Form1 out of sight"
    else
      # A captioned window is never narrower than the system's smallest
      # tracking width, which at this scale is more than 125 pixels: Form1
      # reaches further right, but still ends above the screen.
      read -r left top right bottom <<<"$form_rect"
      expect_eq "$left $top" "-150 -100" "$dpi dpi: Form1's top-left corner"
      [ "$bottom" -le 0 ] || fail "$dpi dpi: Form1 reaches into the screen: $form_rect"
    fi
    save_as "$d" "$winout\\report.qvx"
    m=$(drive wait "$(sj 警告)" 20000) || fail "$dpi dpi: no prompt"
    still_shot "$dpi-prompt"
    prompt_rect=$(drive rect "$m")
    centred "$dpi dpi: prompt $prompt_rect" "$prompt_rect" 2
    echo "$dpi dpi: dialog $dialog_rect, prompt $prompt_rect, Form1 $form_rect"
    drive click "$m" $cancel_button
    finish
    expect_eq "$code" 0 "$dpi dpi: exit code"
    # shellcheck disable=SC2034 # read below through a name reference
    dialog_width[$dpi]=$(width "$dialog_rect") prompt_width[$dpi]=$(width "$prompt_rect")
  done
  expect_eq "$(cat "$out/report.qvx")" old "refused each time: old file kept"
  # At 144 dpi the system draws both larger: the setting took.
  for what in dialog prompt; do
    declare -n sizes=${what}_width
    [ $((${sizes[144]:-0} * 10)) -ge $((${sizes[96]:-0} * 13)) ] ||
      fail "the $what is ${sizes[96]:-?} pixels wide at 96 dpi and ${sizes[144]:-?} at 144 dpi"
  done
  ;;
dll-planting)
  # A program run from a downloads folder shares it with whatever else was
  # downloaded. The marker DLL (tests/tools) leaves NAME.loaded beside itself
  # when loaded. Planted under the name of every DLL a run loads (as Wine's
  # +loaddll lists them: the imports and what they import, what the window
  # functions and the save dialog load on the way) in the program's folder
  # and in the folder it is started from, it must never be loaded. Wine takes
  # some of them (compstui.dll, shcore.dll) from the program's folder before
  # its own, and its own for the others wherever it finds them; Windows has no
  # DLLs of its own and takes what it finds first. So the names the programs
  # and the system load once the program runs are loaded as Windows would:
  # the DLL found first, Wine's own only if it is not a DLL (n,b). Not the
  # imports nor what user32 loads as it starts, found before the program can
  # restrict anything (on Windows known DLLs, always from the system folder),
  # nor the delayed imports Wine resolves without the restriction (ole32,
  # combase, rpcrt4, msimg32).
  overrides=uxtheme,comdlg32,shell32,shlwapi,shcore,winspool.drv,compstui=n,b
  cwd=$root/cwd
  mkdir -p "$cwd"
  for name in ntdll.dll kernelbase.dll kernel32.dll msvcrt.dll ucrtbase.dll sechost.dll \
    advapi32.dll user32.dll gdi32.dll win32u.dll imm32.dll version.dll zlib1.dll comctl32.dll \
    comdlg32.dll shell32.dll shlwapi.dll shcore.dll winspool.drv compstui.dll winex11.drv \
    uxtheme.dll msimg32.dll ole32.dll combase.dll rpcrt4.dll oleaut32.dll dwmapi.dll propsys.dll; do
    cp "$build/tests/tools/marker.dll" "$app/$name"
    cp "$build/tests/tools/marker.dll" "$cwd/$name"
  done
  marks() { find "$app" "$cwd" -name '*.loaded' -printf '%P ' | LC_ALL=C sort; }
  start_from_cwd() {
    (cd "$cwd" && STASH_DLL_OVERRIDES=$overrides exec "$wine_run" --lang "$lang" "$prefix" "$app/$1.exe") &
    program=$!
  }
  # A program that took a planted DLL may show no dialog and never end.
  no_dialog() {
    fail "$1: no save dialog"
    kill "$(linux_pid "$app/$1.exe")" 2>/dev/null
    finish
  }
  # stashx saves, stashp cancels.
  start_from_cwd stashx
  if d=$(dialog); then
    save_as "$d" "$winout\\report"
    finish
    expect_eq "$code" 0 "save: exit code"
    cmp -s "$app/qvfilex/temp.qvx" "$out/report.qvx" || fail "save: copy differs"
  else
    no_dialog stashx
  fi
  expect_eq "$(marks)" "" "save: DLLs loaded from the program's or the current folder"
  start_from_cwd stashp
  if d=$(dialog); then
    drive click "$d" $cancel_button
    finish
    expect_eq "$code" 0 "cancel: exit code"
  else
    no_dialog stashp
  fi
  expect_eq "$(marks)" "" "cancel: DLLs loaded from the program's or the current folder"
  ;;
*)
  echo "unknown scenario $scenario"
  exit 2
  ;;
esac

passed "$scenario"
