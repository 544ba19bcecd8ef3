# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh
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
# The control: a copy loaded on purpose, by its path, leaves its mark, so
# that no mark below means that none was loaded, not that the marker cannot
# mark. regsvr32 loads it as a library, finds nothing to register in it and
# ends.
for folder in "$app" "$cwd"; do
  w regsvr32 /s "C:\\$dir\\${folder#"$root/"}\\compstui.dll" >/dev/null 2>&1
  expect_eq "$(find "$folder" -name '*.loaded' -printf '%f')" compstui.dll.loaded \
    "control: the marker loaded on purpose from ${folder#"$root/"} leaves its mark"
  rm -f "$folder"/*.loaded
done
start_from_cwd() {
  (cd "$cwd" && exec "$wine_run" --lang "$lang" --dlls "$overrides" "$prefix" "$app/$1.exe") &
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
