# shellcheck shell=bash
# The steps the Wine scenarios share, each written once; tests/wine/run.sh
# sources it before a scenario, with these set: scenario, build, here, lang,
# prefix, base (wine-run's --base and the first prefix, or nothing), as_user,
# wine_run, driver_exe, host_stub_exe.
# shellcheck disable=SC2034,SC2154 # the variables above come from run.sh; those set here are the scenarios'

# The controls of the save dialog and of a message box, by their ids.
name_box=1148 type_box=1136 folder_box=1137 message_text=65535 ok_button=1 cancel_button=2

# Shift_JIS bytes of a UTF-8 text, in hex.
sj() { enc 932 "$1"; }
w() { "${as_user[@]}" "$wine_run" --lang "$lang" "${base[@]}" "$prefix" "$@"; }
stop_wine() { WINEPREFIX=$prefix "${as_user[@]}" wineserver -k 2>/dev/null || true; }
# Bytes of a UTF-8 text in code page CP, in hex; and as they are, in hex.
enc() { printf '%s' "$2" | iconv -f UTF-8 -t "CP$1" | od -An -tx1 | tr -d ' \n'; }
hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
raw() { printf '%s' "$2" | iconv -f UTF-8 -t "CP$1"; }
drive() { w "$driver_exe" "$@" | tr -d '\r'; }
shot() { import -display "$DISPLAY" -window root "$shots/$scenario-$1.png" && echo "screenshot: $shots/$scenario-$1.png"; }
# still_shot NAME: a screenshot of the 1024 x 768 display, as `shot`, once
# it stands still: a window is visible before its controls are drawn, the
# more so at a larger scale, so it is taken once two in a row are the same.
still_shot() {
  local raw=$root/shot.rgb
  import -display "$DISPLAY" -window root -depth 8 "rgb:$raw.last"
  for _ in $(seq 30); do
    sleep 0.3
    import -display "$DISPLAY" -window root -depth 8 "rgb:$raw"
    cmp -s "$raw" "$raw.last" && break
    mv "$raw" "$raw.last"
  done
  convert -size 1024x768 -depth 8 "rgb:$raw" "$shots/$scenario-$1.png" &&
    echo "screenshot: $shots/$scenario-$1.png"
  rm -f "$raw" "$raw.last"
}

# host_sections KIB: a qv.ini of about KIB KiB in the form Wine writes
# (CR LF, no blank lines): the program's section with an old folder, then the
# host's sections.
host_sections() {
  printf '[RWfolder]\r\nName=C:\\old\\\r\n'
  awk -v n="$(($1 * 1024 / 64))" 'BEGIN {
    for (i = 0; i < n; i++) printf "[host%05d]\r\nkey=value %05d of the host, kept\r\n", i, i
  }'
}


# set_up: a display of the scenario's own, the prefix (its Japanese font
# linked where the code page is not 932), and a program folder on drive C:
# ($app, $winapp) with both programs and their working files, and an empty
# folder to save to ($out, $winout), both below $root.
set_up() {
  # Nothing left over from an earlier run may hold the prefix's desktop.
  stop_wine
  start_xvfb
  xvfb=$xvfb_pid
  w cmd /c exit >/dev/null 2>&1  # makes the prefix if it is new
  # Wine draws the windows' title bars itself, as there is no window
  # manager to draw them: screenshots show the captions the user sees.
  w reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  if [ "$lang" != ja_JP.UTF-8 ]; then
    # As on Windows, whose fonts link to a Japanese one for characters they
    # lack, so that screenshots show the Japanese texts of a system that is
    # not Japanese.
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
}

# start PROGRAM: runs it in the background; `finish` waits for its exit code.
start() { w "$app/$1.exe" & program=$!; }
finish() { wait "$program"; code=$?; }
ini() { tr -d '\r' <"$app/qv.ini" 2>/dev/null; }
# running [PID]: the program started last (or PID) has not ended; one that
# ended and was not yet waited for counts as ended.
running() {
  local stat
  { read -r stat <"/proc/${1:-$program}/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}
# shown HOW WHAT [PID]: the visible window the driver's HOW (wait, a caption
# in hex; wait-unicode; wait-class) finds for WHAT, waited for as long as
# the program started last (or PID) runs: a busy machine makes the wait
# longer, never a failure, and the scenario's time limit bounds it. Fails
# once the program has ended without showing it.
shown() {
  while running "${3:-}"; do
    drive "$1" "$2" 1000 2>/dev/null && return 0
  done
  drive "$1" "$2" 0
}
dialog() { shown wait "$(sj 名前を付けて保存)"; }
prompt() { shown wait "$(sj 警告)"; }
# dialog_now CAPTION: a dialog captioned CAPTION (in UTF-8) standing now.
dialog_now() {
  local listed
  listed=$(drive list)
  awk -v c="$(sj "$1")" '$2 == "#32770" && $8 == c {print $1; exit}' <<<"$listed"
}
# The error box: a dialog captioned with the program's title (the hidden
# application window has the same caption), waited for while the program
# runs.
error_box() {
  local e
  while running; do
    e=$(dialog_now "$1")
    [ -n "$e" ] && echo "$e" && return 0
    sleep 0.2
  done
  e=$(dialog_now "$1")
  [ -n "$e" ] && echo "$e"
}
# host_holds PATH: the host stand-in holds the file open, as the host does
# while it works on it, until let_go.
host_holds() {
  hold_with w "$host_stub_exe" hold "$1"
  expect_eq "$held" held "host holds the file"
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
  m=$(prompt) || { fail "no prompt"; return 1; }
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
# ends_alone: true when the program ends (its code in $code); false once a
# dialog waits for an answer instead (a prompt or an error box: any but the
# save dialog, which may still be closing), the program left running.
ends_alone() {
  local listed
  while running; do
    listed=$(drive list)
    awk -v s="$(sj 名前を付けて保存)" '$2 == "#32770" && $3 == 1 && $8 != s {f = 1} END {exit !f}' \
      <<<"$listed" && return 1
    sleep 0.2
  done
  finish
}
# stop_at_size PID PREFIX SIZE [SKIP]: waits until a file whose path starts
# with PREFIX, other than SKIP, holds SIZE bytes or more, and stops the Linux
# process PID there (SIGSTOP): a moment a kill is to land on, taken from what
# the program has written, not from a timer. Prints the file's size once the
# process stands still, or nothing when the file is gone by then (renamed);
# fails when the process ends first.
stop_at_size() {
  local f size
  while kill -0 "$1" 2>/dev/null; do
    for f in "$2"*; do
      [ "$f" = "${4:-}" ] && continue
      size=$(stat -c %s "$f" 2>/dev/null) || continue
      [ "$size" -ge "$3" ] || continue
      kill -STOP "$1" 2>/dev/null || return 1
      stat -c %s "$f" 2>/dev/null || echo
      return 0
    done
  done
  return 1
}
# ends_without_error_box WHAT: the program ends by itself, as a save that
# went well does; one that shows the error box (WHAT failed) or another
# dialog instead fails the scenario, and is closed.
ends_without_error_box() {
  local e
  ends_alone && return 0
  fail "$1 failed: a dialog waits (the error box?)"
  e=$(dialog_now stashx)
  [ -n "$e" ] || e=$(dialog_now 警告)
  [ -n "$e" ] && drive click "$e" $ok_button
  finish
}

