# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh
# The icon Windows shows for each program is the project's, drawn by
# programs/icon/make_icon.cpp: the one Explorer extracts at 96 and at 144 dpi
# (32 and 48 pixels; PNG from 40 pixels on), each size the icon holds as it
# loads, and the one the framework's application window carries (the unit
# test that reads it needs a display). Screenshots: the icon as Windows
# draws it at each scale, and the save dialog.
# prefix: own
# timeout: 240
source_pixels() { "$build/programs/make_icon" --rgba "$1" | od -An -v -tx1 | tr -d ' \n'; }
# The opacity of each pixel, from RGBA in hex.
alpha() { sed 's/......\(..\)/\1/g'; }

for size in 16 20 24 32 40 48 64 256; do
  for program in stashx stashp; do
    got=$(drive icon "$winapp\\$program.exe" $size)
    expect_eq "${got%% *}" $size "$program: its icon loaded at $size pixels: width"
    [ "${got#* }" = "$(source_pixels $size)" ] || fail "$program: its icon at $size pixels is not the one drawn"
  done
done

for dpi in 96 144; do
  stop_wine
  w reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 ||
    fail "$dpi dpi: cannot set LogPixels"
  big=$((32 * dpi / 96)) small=$((16 * dpi / 96))
  for program in stashx stashp; do
    got=$(drive icon "$winapp\\$program.exe" big)
    expect_eq "${got%% *}" $big "$program at $dpi dpi: the width of the icon Explorer shows"
    [ "${got#* }" = "$(source_pixels $big)" ] ||
      fail "$program at $dpi dpi: the icon Explorer shows is not the one drawn at $big pixels"
    # Wine makes the small one again from another size, in fewer colours:
    # its size is read here, and which pixels it covers.
    got=$(drive icon "$winapp\\$program.exe" small)
    expect_eq "${got%% *}" $small "$program at $dpi dpi: the width of the small icon"
    [ "$(alpha <<<"${got#* }" | tr -d 0 | wc -c)" -gt $((small * small)) ] ||
      fail "$program at $dpi dpi: the small icon is empty"
  done

  drive show-icons "$winapp\\stashx.exe" >/dev/null &
  shown=$!
  if icons=$(shown wait-class StashIcons "$shown"); then
    still_shot "$dpi-icons"
    drive close "$icons"
  else
    fail "$dpi dpi: the icons cannot be shown"
  fi
  wait "$shown"

  # The save dialog, owned by the application window, whose class carries
  # the icon for the taskbar and Alt-Tab (Wine gives no other process an
  # icon's pixels: the unit test below reads them inside the process).
  start stashx
  d=$(dialog) || fail "$dpi dpi: no save dialog"
  still_shot "$dpi-dialog"
  drive click "$d" $cancel_button
  finish
  expect_eq "$code" 0 "$dpi dpi: exit code"
done

got=$(w "$build/tests/unit/unit_tests.exe" --gtest_filter='ProgramIcon.*' 2>&1 | tr -d '\r')
expect_in "$got" "[  PASSED  ] 1 test." "the application window's class icon (unit test)"
expect_not_in "$got" "SKIPPED" "the application window's class icon (unit test)"
