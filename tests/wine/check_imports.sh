#!/usr/bin/env bash
# A program must be a GUI program of the expected machine whose imports are
# only these system DLLs: check_imports.sh OBJDUMP MACHINE PROGRAM...
#
# The system resolves a program's imports before any of its code runs, so
# before the program can keep the DLL search to the system folder. These five
# are known DLLs on Windows 7 and later, always taken from the system folder
# with what they import. Any other, comdlg32 first of all (whose printing
# support brings in DLLs that are looked for beside the program), is loaded
# from the system folder at run time.
set -euo pipefail
objdump=$1 machine=$2
shift 2
system='^(kernel32|user32|gdi32|advapi32|msvcrt)\.dll$'
status=0
for program in "$@"; do
  headers=$("$objdump" -p "$program")
  grep -q "^Subsystem.*(Windows GUI)" <<<"$headers" || { echo "$program: not a GUI program"; status=1; }
  "$objdump" -f "$program" | grep "file format $machine" >/dev/null || { echo "$program: not $machine"; status=1; }
  while read -r dll; do
    grep -qiE "$system" <<<"$dll" || { echo "$program: imports $dll"; status=1; }
    echo "$program: $dll"
  done < <(awk '/DLL Name:/ {print $3}' <<<"$headers")
done
exit $status
