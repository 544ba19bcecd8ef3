#!/usr/bin/env bash
# Runs a cross-built GoogleTest program under Wine as an ordinary user, for
# the tests that only such a user shows (Wine leaves permission checks to
# the kernel, which lets root write over a read-only file):
#   wine_as_user.sh WINE_RUN PROGRAM [ARG...]
# As root, the program runs as the user nobody, staged in a folder of
# nobody's under /tmp with a prefix made anew there (nobody cannot link the
# first prefix's files), removed when it ends; a folder a killed run left
# is removed first. Otherwise it runs as the user it is, in a prefix of its
# own in that folder. Every test it selects must run and pass: none may be
# skipped, and a selection that holds none fails.
set -uo pipefail
wine_run=$1 program=$2
shift 2
stage=/tmp/stash-unit-as-user-$(printf '%s' "$program" | md5sum | cut -c1-12)
as_user=() user=$(id -un)
if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$stage") user=nobody
fi

# The server folder Wine keeps for a prefix is named after the prefix's
# device and inode: in /tmp/.wine-UID, or with Debian's Wine in a
# /tmp/wine-XXXXXX of that user's.
clear_stage() {
  [ -d "$stage" ] || return 0
  if [ -d "$stage/prefix" ]; then
    WINEPREFIX=$stage/prefix "${as_user[@]}" wineserver -k 2>/dev/null
    local uid server d
    uid=$(stat -c %u "$stage")
    server=$(stat -c 'server-%d-%i' "$stage/prefix" | awk -F- '{printf "server-%x-%x", $2, $3}')
    rm -rf "/tmp/.wine-$uid/$server"
    for d in /tmp/wine-*/"$server"; do
      [ -d "$d" ] && [ "$(stat -c %u "${d%/*}")" = "$uid" ] && rm -rf "${d%/*}"
    done
  fi
  rm -rf "$stage"
}
clear_stage
trap clear_stage EXIT
mkdir -p "$stage"
cp "$wine_run" "$program" "$stage/"
[ ${#as_user[@]} -eq 0 ] || chown -R 65534:65534 "$stage"
cd "$stage" || exit 1
out=$("${as_user[@]}" "$stage/wine-run" "$stage/prefix" "$stage/${program##*/}" "$@" 2>&1)
code=$?
printf '%s\n' "$out"
[ "$code" = 0 ] || exit "$code"
if grep -q '^\[  SKIPPED \]' <<<"$out"; then
  echo "FAIL: a test skipped as the user $user"
  exit 1
fi
grep -Eq '^\[  PASSED  \] [1-9][0-9]* tests?\.' <<<"$out" || {
  echo "FAIL: no test ran"
  exit 1
}
