#!/usr/bin/env bash
# Reads what a ctest run skipped and holds it to the list of the skips the
# project allows, tests/skips.txt:
#   skips.sh PRESET JUNIT
# JUNIT is the run's report (ctest --output-junit). A skip is a test ctest
# did not run (exit code 77, or GoogleTest's "[  SKIPPED ]" where the suite
# is one test a GoogleTest test), a GoogleTest test the output says was
# skipped (the Wine unit suite runs as one ctest test), or a row or case of
# a table such a test names in its skip message (row "NAME": why). Each is
# printed with the reason the list gives. It fails on a skip the list does
# not hold for PRESET, on a listed one whose condition does not hold on
# this machine (it was skipped, but nothing here excuses it), and on a test
# that passed while its output said it skipped something.
set -uo pipefail
preset=$1 junit=$2
here=$(cd "$(dirname "$0")" && pwd)
list=$here/../skips.txt
# shellcheck source=tests/support/common.sh
. "$here/common.sh"

# The conditions the list's entries name; each is true where the skip it
# excuses cannot be helped on this machine.
not_root() { [ "$(id -u)" != 0 ]; }
no_private_mounts() { ! private_mounts_possible; }
no_tmpfs_mount() {
  local d status
  d=$(mktemp -d)
  in_private_mounts mount -t tmpfs -o size=1m tmpfs "$d" 2>/dev/null
  status=$?
  rmdir "$d"
  [ "$status" != 0 ]
}
no_locale() { ! locale -a | tr -d - | grep -ix -- "${1//-/}" >/dev/null; }
no_command() { ! command -v "$1" >/dev/null; }
no_ptrace() { ! strace -o /dev/null true 2>/dev/null; }
no_display() { [ -z "${DISPLAY:-}" ]; }
under_wine() { [ "$preset" = win32 ] || [ "$preset" = win64 ]; }
selinux_on() { [ -e /sys/fs/selinux ]; }
# file_system_refuses WHAT [FOLDER]: a file in FOLDER (by default the
# temporary folder the Linux unit suite uses) takes no inode flags (chattr), or no extended attribute of the namespace
# WHAT (user, security, an access list), as root.
file_system_refuses() {
  local f status
  f=$(mktemp -p "${2:-${TMPDIR:-/tmp}}")
  case $1 in
    flags) chattr +d "$f" 2>/dev/null ;;
    user) setfattr -n user.stash -v 1 "$f" 2>/dev/null ;;
    security) setfattr -n security.stash -v 1 "$f" 2>/dev/null ;;
    acl) setfacl -m u:65534:r "$f" 2>/dev/null ;;
  esac
  status=$?
  rm -f "$f"
  [ "$status" != 0 ]
}

# The skips of the run, one a line: NAME<TAB>MESSAGE. XML's five entities
# are read back; a line that says "skipped" in a test that passed is an
# unreported skip (its name is marked so).
seen() {
  awk '
    function text(s) {
      gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
      gsub(/&apos;/, "\x27", s); gsub(/&amp;/, "\\&", s)
      return s
    }
    function flush_case() {
      if (name == "") return
      if (skipped && !gtest_skips) print name "\t" reason
      name = ""
    }
    /<testcase / {
      flush_case()
      match($0, /name="[^"]*"/); name = text(substr($0, RSTART + 6, RLENGTH - 7))
      status = $0 ~ /status="run"/ ? "run" : "other"
      skipped = 0; gtest_skips = 0; reason = ""; test = ""; message = ""
      next
    }
    /<skipped / {
      skipped = 1
      match($0, /message="[^"]*"/); reason = text(substr($0, RSTART + 9, RLENGTH - 10))
      next
    }
    {
      line = text($0)
      sub(/^[ \t]*<system-out>/, "", line); sub(/\r$/, "", line)
      if (line ~ /^\[ RUN      \] /) { test = substr(line, 14); message = ""; said = 0; next }
      if (line ~ /^\[  SKIPPED \] [^ ]+ \(/) {
        split(substr(line, 14), part, " ")
        gtest_skips++
        rows = 0; rest = message
        while (match(rest, /(row|case) "[^"]*"/)) {
          print part[1] ": " substr(rest, RSTART, RLENGTH) "\tGoogleTest"
          rest = substr(rest, RSTART + RLENGTH); rows++
        }
        if (!rows) print part[1] "\tGoogleTest: " message
        test = ""
        next
      }
      # GoogleTest writes the skip message after a line ending in "Skipped".
      if (test != "" && said) message = message line " "
      if (test != "" && line ~ /[:)] Skipped$/) said = 1
      if (status == "run" && tolower(line) ~ /^(skipped|skip:)/ && !skipped)
        print name " (passed, yet its output says: " line ")\tunreported"
    }
    /<\/testcase>/ { flush_case() }
  ' "$junit" | LC_ALL=C sort -u
}

# The entries of the list for a skip, one a line: CONDITION<TAB>WHY; none when
# it is not listed. A skip several entries match is excused by any of them.
# The fields are separated by " | ", which a condition's "||" is not.
entries_for() {
  local presets pattern condition why
  while IFS=$'\t' read -r presets pattern condition why; do
    [[ ,$presets, == *,$preset,* ]] || continue
    # shellcheck disable=SC2053 # the list's test names are globs
    [[ $1 == $pattern ]] || continue
    printf '%s\t%s\n' "$condition" "$why"
  done < <(awk -F ' [|] ' -v OFS='\t' '!/^[[:space:]]*(#|$)/ {
    for (i = 1; i <= NF; i++) gsub(/^[[:space:]]+|[[:space:]]+$/, "", $i)
    gsub(/[[:space:]]/, "", $1)
    print $1, $2, $3, $4
  }' "$list")
}

status=0 count=0
while IFS=$'\t' read -r name reason; do
  count=$((count + 1))
  if [ "$reason" = unreported ]; then
    echo "skip NOT REPORTED: $name"
    status=1
    continue
  fi
  entries=$(entries_for "$name")
  if [ -z "$entries" ]; then
    echo "skip NOT ON THE LIST (tests/skips.txt): $name ($reason)"
    status=1
    continue
  fi
  excused=""
  while IFS= read -r entry; do
    if (eval "${entry%$'\t'*}") </dev/null >/dev/null 2>&1; then
      excused=${entry##*$'\t'}
      break
    fi
  done <<<"$entries"
  if [ -n "$excused" ]; then
    echo "skipped ($preset): $name: $excused"
  else
    echo "skip NOT EXCUSED here ($preset): $name: the list allows it only when: $(cut -f1 <<<"$entries" | paste -sd';' | sed 's/;/; or /g')"
    status=1
  fi
done < <(seen)
echo "skips in $preset: $count$([ "$status" = 0 ] || echo ', not all of them allowed')"
exit "$status"
