#!/usr/bin/env bash
# The built Linux programs, run as a user would, answered on standard input:
#   posix.sh SCENARIO STASHX STASHP HOST_STUB
# Each scenario lays out a fresh program folder and checks the copy's bytes,
# the settings file and the exit code.
set -uo pipefail
scenario=$1 stashx=$2 stashp=$3 host=$4

# The system's code page is the locale's character set; every scenario but
# those of other locales runs in UTF-8, from a folder named 月報.
export LC_ALL=C.UTF-8
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
app=$root/月報/app out=$root/out
support=$(dirname "$0")/../support
# shellcheck source=tests/support/common.sh
. "$support/common.sh"
# shellcheck source=tests/support/expect.sh
. "$support/expect.sh"
program_folder "$app" "$stashx" "$stashp"
mkdir -p "$out"

# The title field: 表題 (95 5C 91 E8) then "Ab" then blanks, at X's offset 149;
# "P" then two blanks then NULs at P's offset 106.
"$host" write "$app/qvfilex/temp.qvx" 600 149 "955c91e84162$(printf '20%.0s' {1..24})"
"$host" write "$app/qvfilex/temp.qvp" 300 106 "502020$(printf '00%.0s' {1..27})"

ini() { cat "$app/qv.ini" 2>/dev/null; }
# True when the system has the locale; locale -a spells C.UTF-8 as C.utf8.
has_locale() { locale -a | tr -d - | grep -qix -- "${1//-/}"; }

case $scenario in
save)
  run stashx "$out/report\n"
  expect_eq "$code" 0 "exit code"
  expect_in "$shown" "名前を付けて保存" "dialog title"
  expect_in "$shown" "[表題A.qvx]" "proposed name (trimmed, last character cut)"
  expect_in "$shown" "$app/qvfilex/" "starting folder before any save"
  expect_in "$shown" "ｸｳﾞｧﾙﾌｧｲﾙ(*.qvx)" "filter"
  same_file "$app/qvfilex/temp.qvx" "$out/report.qvx" "copy"
  expect_eq "$(ini)" $'[RWfolder]\r\nName='"$out/"$'\r' "settings file"
  # The next run opens in the folder saved to, and takes the proposal as it is.
  run stashx "\n"
  expect_in "$shown" "$out/" "starting folder after a save"
  # Named in the locale's character set, as every Linux tool shows it.
  same_file "$app/qvfilex/temp.qvx" "$out/表題A.qvx" "copy under the proposed name"
  expect_eq "$(ls "$out")" "$(printf '%s\n' report.qvx 表題A.qvx | sort)" "names on disk"
  ;;
*-locale)
  # The table of locales: each shows its texts and saves its names in its own
  # character set, and proposes the same text from the same Shift_JIS title.
  case $scenario in
  utf8-locale) locale=C.UTF-8 charset=UTF-8 ;;
  sjis-locale) locale=ja_JP.SJIS charset=CP932 ;;
  eucjp-locale) locale=ja_JP.eucJP charset=EUC-JP ;;
  gb18030-locale) locale=zh_CN.GB18030 charset=GB18030 ;;
  *) echo "unknown scenario $scenario" && exit 2 ;;
  esac
  has_locale "$locale" || { echo "SKIP: no $locale locale (scripts/setup makes it)"; exit 77; }
  export LC_ALL=$locale
  in_set() { printf '%s' "$1" | iconv -f UTF-8 -t "$charset"; }
  run stashx "\n"
  expect_eq "$code" 0 "exit code"
  name=$(in_set 表題A.qvx)
  expect_in "$shown" "[$name]" "proposed name in $charset"
  expect_in "$shown" "$(in_set 名前を付けて保存)" "dialog title in $charset"
  expect_in "$shown" "$(in_set ｸｳﾞｧﾙﾌｧｲﾙ)" "half-width katakana in $charset"
  same_file "$app/qvfilex/temp.qvx" "$app/qvfilex/$name" "copy under the name in $charset"
  # 29 ASCII bytes and a lone Shift_JIS lead byte: the rule drops the lone
  # byte, as on Windows, and no locale drops a character more.
  "$host" write "$app/qvfilex/temp.qvx" 600 149 "$(printf '78%.0s' {1..26})30313283"
  run stashx ""
  expect_in "$shown" "[xxxxxxxxxxxxxxxxxxxxxxxxxx012.qvx]" "proposal after a lone lead byte"
  ;;
sjis-folders)
  # In a Shift_JIS locale, a folder whose UTF-8 name ends in a byte that opens
  # a Shift_JIS character (月 is E6 9C 88) still ends at its "/": the program
  # installed there finds its working file, and a folder saved into is
  # remembered whole.
  has_locale ja_JP.SJIS || { echo "SKIP: no ja_JP.SJIS locale (scripts/setup makes it)"; exit 77; }
  export LC_ALL=ja_JP.SJIS
  app=$root/app9月
  program_folder "$app" "$stashx" "$stashp"
  cp "$root/月報/app/qvfilex/temp.qvx" "$app/qvfilex/"
  mkdir -p "$out/out8/月"
  run stashx "$out/out8/月/r\n"
  expect_eq "$code" 0 "exit code"
  expect_not_in "$shown" "-- stashx --" "no error box"
  expect_in "$shown" "$app/qvfilex/" "starting folder: the working folder"
  same_file "$app/qvfilex/temp.qvx" "$out/out8/月/r.qvx" "copy"
  expect_eq "$(ini)" $'[RWfolder]\r\nName='"$out/out8/月/"$'\r' "folder remembered whole"
  run stashx ""
  expect_in "$shown" "$out/out8/月/" "the next run opens there"
  ;;
overwrite)
  printf old >"$out/report.qvx"
  run stashx "$out/report.qvx\nno\n"
  expect_eq "$code" 0 "exit code when refused"
  expect_in "$shown" "同名ﾌｧｲﾙがあります" "prompt text"
  expect_in "$shown" "キャンセル" "prompt buttons"
  expect_eq "$(cat "$out/report.qvx")" old "refused: old file kept"
  [ -e "$app/qv.ini" ] && fail "refused: settings file written"
  run stashx "$out/report.qvx\n\n"
  expect_eq "$code" 0 "exit code when allowed"
  same_file "$app/qvfilex/temp.qvx" "$out/report.qvx" "allowed: replaced"
  expect_in "$(ini)" "Name=$out/" "allowed: folder remembered"
  ;;
cancel)
  run stashx ""
  expect_eq "$code" 0 "exit code"
  expect_eq "$(ls -A "$out")" "" "no copy"
  [ -e "$app/qv.ini" ] && fail "settings file written"
  ;;
locked)
  hold_with "$host" hold "$app/qvfilex/temp.qvx"
  expect_eq "$held" held "host holds the file"
  run stashx "$out/report\n"
  expect_eq "$code" 0 "exit code"
  expect_in "$shown" "-- stashx --" "error box caption"
  expect_in "$shown" "ファイル $app/qvfilex/temp.qvx は開けません." "error text"
  expect_not_in "$shown" "名前を付けて保存" "no dialog"
  [ -e "$out/report.qvx" ] && fail "copied"
  let_go
  wait
  ;;
copy-fails)
  mkdir "$out/report.qvx"
  run stashx "$out/report\n"
  expect_eq "$code" 0 "exit code"
  expect_not_in "$shown" "同名ﾌｧｲﾙ" "no prompt for a folder"
  expect_in "$shown" "ファイル $out/report.qvx は保存できません." "error text"
  expect_in "$(ini)" "Name=$out/" "folder remembered all the same"
  ;;
two-programs)
  run stashp "$out/p\n"
  expect_in "$shown" "[P  .qvp]" "raw title keeps blanks"
  same_file "$app/qvfilex/temp.qvp" "$out/p.qvp" "stashp's copy"
  mkdir "$out/x"
  run stashx "$out/x/x\n"
  expect_eq "$(ini)" $'[RWfolder]\r\nPName='"$out/"$'\r\nName='"$out/x/"$'\r' "both entries"
  run stashp "\n"
  expect_line "$shown" "保存する場所: $out/" "stashp keeps its own folder"
  ;;
*)
  echo "unknown scenario $scenario"
  exit 2
  ;;
esac

passed "$scenario"
