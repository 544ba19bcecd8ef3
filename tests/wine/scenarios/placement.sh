# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh
# Where the windows show, at 96 dpi and at 144 dpi (Wine reads LogPixels
# from HKCU\Control Panel\Desktop first, then from the hardware profile's
# fonts key; a process reads it when it starts). The display made above is
# 1024 x 768. The dialog is centred across, a third of the way down; the
# prompt is centred; Form1 is placed in the same pixels (the programs
# declare themselves DPI-aware), above and left of the screen.
# prefix: own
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
  m=$(prompt) || fail "$dpi dpi: no prompt"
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
