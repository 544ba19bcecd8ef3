#!/usr/bin/env bash
# A prefix that scripts/wine-run makes from the first prefix shares what
# Wine only reads and owns what Wine writes:
#   check_prefix_sharing.sh WINE_RUN FIRST_PREFIX BUILD_DIR
# Its DLLs and programs are the first prefix's files (hard links, on one file
# system), its registry and .ini files copies of their own; a program runs
# in it, and what it writes to the registry stays in it.
set -uo pipefail
wine_run=$1 first=$2 build=$3
prefix=$build/wineprefix-sharing-check
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null; rm -rf "$prefix" "$prefix.lock"' EXIT
rm -rf "$prefix"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$wine_run" --base "$first" "$prefix" reg add 'HKCU\Software\StashSharingCheck' /v Mark /d here /f \
  >/dev/null 2>&1 || fail "reg add did not run in the new prefix"
WINEPREFIX=$prefix wineserver -w
for dll in drive_c/windows/system32/kernel32.dll drive_c/windows/syswow64/kernel32.dll \
  drive_c/windows/system32/user32.dll; do
  [ -f "$first/$dll" ] || { fail "the first prefix has no $dll"; continue; }
  [ "$prefix/$dll" -ef "$first/$dll" ] || fail "$dll is not shared with the first prefix"
done
for own in system.reg user.reg userdef.reg drive_c/windows/win.ini; do
  [ -f "$prefix/$own" ] || { fail "no $own"; continue; }
  [ "$(stat -c %h "$prefix/$own")" = 1 ] || fail "$own is shared: Wine writes it"
done
grep -q StashSharingCheck "$prefix/user.reg" || fail "the registry write is not in the new prefix"
grep -q StashSharingCheck "$first/user.reg" && fail "the registry write reached the first prefix"
[ "$failures" -eq 0 ] && echo "prefix sharing: passed" || exit 1
