#!/usr/bin/env bash
# One Wine scenario: the Windows programs under Wine, in a virtual X display,
# driven through their windows:
#   run.sh SCENARIO BUILD_DIR
# The scenario's steps are tests/wine/scenarios/SCENARIO.sh. Lines at its
# head say what it needs beyond the common setting, each when it does:
#   # locale: LOCALE    Wine runs in LOCALE, for its code page (else
#                       ja_JP.UTF-8, which gives 932), in a prefix of its own
#   # prefix: own       a Wine prefix of its own
#   # user: nobody      Wine runs as nobody, where this runs as root: the kernel
#                       lets root write over what Windows would refuse
#   # mount: private    a mount namespace of its own (root only; else the
#                       scenario is skipped with exit code 77)
#   # timeout: SECONDS  CTest's limit (180 s otherwise)
# BUILD_DIR holds programs/stashx.exe, programs/stashp.exe,
# tests/tools/host_stub.exe and tests/wine/driver.exe. Screenshots go to
# BUILD_DIR/screenshots.
set -uo pipefail
scenario=$1 build=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
steps=$here/scenarios/$scenario.sh
[ -f "$steps" ] || { echo "unknown scenario $scenario"; exit 2; }
need() { sed -n "s/^# $1: *//p" "$steps" | head -n 1; }
# shellcheck source=tests/support/common.sh
. "$here/../support/common.sh"
# shellcheck source=tests/support/expect.sh
. "$here/../support/expect.sh"

lang=$(need locale)
# The scenarios in the Japanese code page share one prefix; one of another
# code page, or one that asks, has a prefix of its own, removed when it ends.
# Both are made from the build's first prefix (see scripts/wine-run).
prefix=$build/wineprefix-gui own_prefix=""
if [ -n "$lang" ] || [ "$(need prefix)" = own ]; then
  prefix=$build/wineprefix-gui-$scenario own_prefix=$prefix
fi
lang=${lang:-ja_JP.UTF-8}
wine_run=$here/../../scripts/wine-run
first_prefix=$(sed -n 's/^STASH_WINE_FIRST_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt")
base=()
[ -z "$first_prefix" ] || base=(--base "$first_prefix")
driver_exe=$build/tests/wine/driver.exe host_stub_exe=$build/tests/tools/host_stub.exe
as_user=() user_stage="" xvfb="" root="" drive_link="" disk=""
# shellcheck source=tests/wine/lib.sh
. "$here/lib.sh"

if [ "$(need mount)" = private ] && [ "${3:-}" != --private-mounts ]; then
  if ! private_mounts_possible; then
    echo "skipped: no mount namespace can be made here (it needs root)"
    exit 77
  fi
  # A server left outside the namespace would open the files for it.
  stop_wine
  in_private_mounts bash "$0" "$1" "$2" --private-mounts
  exit
fi

# remove_user_stage STAGE: a folder where Wine ran as nobody, with its
# prefix, its server stopped, and the server folder Wine keeps for that
# prefix, named after it: in /tmp/.wine-65534, or with Debian's Wine in a
# /tmp/wine-XXXXXX of its own.
remove_user_stage() {
  local server d
  if [ -d "$1/prefix" ]; then
    WINEPREFIX=$1/prefix setpriv --reuid=65534 --regid=65534 --clear-groups wineserver -k 2>/dev/null
    server=$(stat -c 'server-%d-%i' "$1/prefix" | awk -F- '{printf "server-%x-%x", $2, $3}')
    rm -rf "/tmp/.wine-65534/$server"
    for d in /tmp/wine-*/"$server"; do
      [ -d "$d" ] && [ "$(stat -c %u "${d%/*}")" = 65534 ] && rm -rf "${d%/*}"
    done
  fi
  rm -rf "$1"
}
cleanup() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null
  stop_wine
  [ -z "$drive_link" ] || rm -f "$drive_link"
  [ -z "$disk" ] || { umount "$disk"; rmdir "$disk"; }
  [ -z "$root" ] || rm -rf "$root"
  [ -z "$own_prefix" ] || rm -rf "$own_prefix" "$own_prefix.lock"
  [ -z "$user_stage" ] || remove_user_stage "$user_stage"
}
# What an earlier run of this scenario left when it was killed at its time
# limit, before its cleanup could run, goes first, so that it cannot decide
# this run: its prefix of its own, its folders in the shared prefix, a drive
# of that prefix linked to a disk of its own, and its folders in /tmp (named
# after the scenario and the build, so that no other build's run is
# touched; the scenarios of one build run one at a time).
tmp_stem=/tmp/stash-wine-$scenario-$(printf '%s' "$build" | md5sum | cut -c1-12)
clear_leftovers() {
  local d
  if [ -n "$own_prefix" ] && [ -d "$own_prefix" ]; then
    stop_wine
    rm -rf "$own_prefix" "$own_prefix.lock"
  fi
  for d in "$prefix"/dosdevices/?:; do
    [ -L "$d" ] && [[ $(readlink "$d") == "$tmp_stem".disk.* ]] && rm -f "$d"
  done
  find "$prefix/drive_c" -mindepth 1 -maxdepth 1 -regextype posix-extended \
    -regex ".*/stash-$scenario-[0-9]+" -exec rm -rf {} + 2>/dev/null
  for d in "$tmp_stem".*; do
    case $d in
      "$tmp_stem".user.*) remove_user_stage "$d" ;;
      "$tmp_stem".disk.*) umount "$d" 2>/dev/null; rm -rf "$d" ;;
    esac
  done
  return 0
}
trap cleanup EXIT
clear_leftovers
if [ "$(need user)" = nobody ] && [ "$(id -u)" = 0 ]; then
  # Staged in a folder of that user's, outside the build tree, which that
  # user may not be able to reach, with a prefix and a home of its own.
  user_stage=$(mktemp -d "$tmp_stem.user.XXXXXX")
  cp "$driver_exe" "$host_stub_exe" "$wine_run" "$user_stage/"
  wine_run=$user_stage/wine-run
  driver_exe=$user_stage/driver.exe host_stub_exe=$user_stage/host_stub.exe
  chown -R 65534:65534 "$user_stage"
  prefix=$user_stage/prefix own_prefix=""
  # That user cannot link the first prefix's files: a prefix made anew.
  base=()
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$user_stage")
  cd "$user_stage" || exit 1  # a working folder that user can reach; every path here is absolute
fi
shots=$build/screenshots
mkdir -p "$shots"

set_up
# shellcheck source=/dev/null
. "$steps"
passed "$scenario"
