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
has_locale() { locale -a | tr -d - | grep -ix -- "${1//-/}" >/dev/null; }
# Whether the programs are the sanitize build's. Its output read whole: with
# pipefail, a grep -q that stops reading early can end ldd by SIGPIPE and
# turn a match into a failure.
sanitized() { case $(ldd "$stashx") in *libasan*) return 0 ;; esac; return 1; }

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
  # EUC-JP as Japanese systems write it; the same bytes as EUC-JP where both
  # hold a character.
  eucjp-locale) locale=ja_JP.eucJP charset=EUC-JP-MS ;;
  gb18030-locale) locale=zh_CN.GB18030 charset=GB18030 ;;
  sjisx0213-locale) locale=ja_JP.SHIFTJISX0213 charset=SHIFT_JISX0213 ;;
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
  # A－1～2①X (41 81 7C 31 81 60 32 87 40 58): the full-width hyphen-minus,
  # the wave dash and an NEC character are kept in every set.
  "$host" write "$app/qvfilex/temp.qvx" 600 149 "41817c31816032874058$(printf '20%.0s' {1..20})"
  run stashx ""
  expect_in "$shown" "[$(in_set A－1～2①.qvx)]" "vendor characters in $charset"
  # テスト (stashp keeps it whole) ends in a kana, which the JIS X 0213 sets
  # hold back in case a combining mark follows: it is saved all the same.
  "$host" write "$app/qvfilex/temp.qvp" 300 106 "836583588367$(printf '00%.0s' {1..24})"
  run stashp "\n"
  name=$(in_set テスト.qvp)
  expect_in "$shown" "[$name]" "テスト in $charset"
  same_file "$app/qvfilex/temp.qvp" "$app/qvfilex/$name" "copy named テスト in $charset"
  ;;
sjis-folders)
  # In a Shift_JIS locale, a folder whose UTF-8 name ends in a byte that opens
  # a Shift_JIS character (月 is E6 9C 88) still ends at its "/": the program
  # installed there finds its working file, and a folder saved into is
  # remembered whole. In the terminal E6 9C is a Shift_JIS character and 88,
  # cut off by the "/", is none: it is shown as \x88.
  has_locale ja_JP.SJIS || { echo "SKIP: no ja_JP.SJIS locale (scripts/setup makes it)"; exit 77; }
  export LC_ALL=ja_JP.SJIS
  app=$root/app9月
  program_folder "$app" "$stashx" "$stashp"
  cp "$root/月報/app/qvfilex/temp.qvx" "$app/qvfilex/"
  mkdir -p "$out/out8/月"
  run stashx "$out/out8/月/r\n"
  expect_eq "$code" 0 "exit code"
  expect_not_in "$shown" "-- stashx --" "no error box"
  month=$'\xe6\x9c''\x88'
  expect_in "$shown" "$root/app9$month/qvfilex/" "starting folder: the working folder"
  same_file "$app/qvfilex/temp.qvx" "$out/out8/月/r.qvx" "copy"
  expect_eq "$(ini)" $'[RWfolder]\r\nName='"$out/out8/月/"$'\r' "folder remembered whole"
  run stashx ""
  expect_in "$shown" "$out/out8/$month/" "the next run opens there"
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
long-paths)
  # A path as long as the system takes is saved: one of 300 bytes, past the
  # 260 of Windows' dialog.
  folder=$out/$(printf '月%.0s' {1..60}) name=$(printf '報%.0s' {1..35})
  mkdir "$folder"
  [ "$(printf %s "$folder/$name.qvx" | wc -c)" -ge 300 ] || fail "the path is shorter than meant"
  run stashx "$folder/$name\n"
  expect_eq "$code" 0 "exit code"
  same_file "$app/qvfilex/temp.qvx" "$folder/$name.qvx" "copy under the long path"
  expect_in "$(ini)" "Name=$folder/" "long folder remembered"
  # One longer than the system takes is refused, said so, and asked again.
  long=$out$(printf '/%0200d' {1..21})
  run stashx "$long\n$out/r\n"
  expect_eq "$code" 0 "exit code after a refusal"
  expect_in "$shown" "パス名が長すぎます" "said too long"
  expect_eq "$(grep -o 'ファイル名 \[' <<<"$shown" | wc -l)" 2 "asked again"
  same_file "$app/qvfilex/temp.qvx" "$out/r.qvx" "the next answer saved"
  # A name of 253 bytes fits its folder's 255 only until .qvx is added: it
  # is refused and asked again; one of 251 is saved as 255 bytes.
  run stashx "$out/$(printf 'n%.0s' {1..253})\n$out/$(printf 'n%.0s' {1..251})\n"
  expect_eq "$code" 0 "exit code after a name too long with .qvx"
  expect_in "$shown" "パス名が長すぎます" "said too long with .qvx"
  expect_eq "$(grep -o 'ファイル名 \[' <<<"$shown" | wc -l)" 2 "asked again after a name too long"
  same_file "$app/qvfilex/temp.qvx" "$out/$(printf 'n%.0s' {1..251}).qvx" "the longest name saved"
  ;;
no-name)
  # A folder and no name, "." or "..": the extension would make a hidden
  # file of it (out/.qvx). Each is refused and asked again.
  run stashx "$out/\n.\n$out/..\n$out/r\n"
  expect_eq "$code" 0 "exit code"
  expect_eq "$(grep -o 'ファイル名が正しくありません' <<<"$shown" | wc -l)" 3 "said the name is not valid"
  expect_eq "$(grep -o 'ファイル名 \[' <<<"$shown" | wc -l)" 4 "asked again each time"
  same_file "$app/qvfilex/temp.qvx" "$out/r.qvx" "the next answer saved"
  expect_eq "$(ls -A "$out")" r.qvx "no hidden file saved"
  expect_eq "$(ls -A "$app/qvfilex")" "$(printf '%s\n' temp.qvp temp.qvx)" "none in the working folder"
  ;;
endless-answer)
  # 64 MiB on standard input and no line end: read to its end but never held
  # whole, refused as too long and asked again; the end of input cancels.
  # The program runs in an address space of 64 MiB, three times what it
  # takes (some 20 MiB), where the answer held whole cannot fit.
  # AddressSanitizer takes a vast address space of its own: there no single
  # allocation may pass 16 MiB instead.
  endless() { head -c $((64 << 20)) /dev/zero | tr '\0' n; }
  limited() {
    if sanitized; then
      ASAN_OPTIONS=max_allocation_size_mb=16 within 120 "$app/stashx"
    else
      (ulimit -v $((64 << 10)) && within 120 "$app/stashx")
    fi
  }
  shown=$({ endless; printf '\n%s\n' "$out/r"; } | limited 2>&1 >/dev/null)
  code=$?
  expect_eq "$code" 0 "exit code"
  expect_in "$shown" "パス名が長すぎます" "said too long"
  expect_eq "$(grep -o 'ファイル名 \[' <<<"$shown" | wc -l)" 2 "asked again"
  same_file "$app/qvfilex/temp.qvx" "$out/r.qvx" "the next answer saved"
  rm "$out/r.qvx"
  shown=$(endless | limited 2>&1 >/dev/null)
  code=$?
  expect_eq "$code" 0 "exit code, no line end"
  expect_in "$shown" "パス名が長すぎます" "said too long, no line end"
  expect_eq "$(grep -o 'ファイル名 \[' <<<"$shown" | wc -l)" 2 "asked again, then cancelled"
  expect_eq "$(ls -A "$out")" "" "nothing saved when cancelled"
  ;;
missing-folder)
  # The title 2024/03月報 proposes 2024/03月.qvx: a name in a folder that is
  # not there is refused before anything is written, and asked again.
  "$host" write "$app/qvfilex/temp.qvx" 600 149 "323032342f30338c8e95f1$(printf '20%.0s' {1..19})"
  run stashx "\n"
  expect_eq "$code" 0 "exit code"
  expect_in "$shown" "[2024/03月.qvx]" "proposal"
  expect_in "$shown" "フォルダ $app/qvfilex/2024/ が見つかりません" "said the folder is missing"
  expect_eq "$(grep -o 'ファイル名 \[' <<<"$shown" | wc -l)" 2 "asked again, then cancelled"
  expect_eq "$(ls -A "$app/qvfilex")" "$(printf '%s\n' temp.qvp temp.qvx)" "nothing written"
  [ -e "$app/qv.ini" ] && fail "settings file written"
  ;;
control-title)
  # A title that would retitle the terminal (ESC ] 0 ; ... BEL; stashp keeps
  # control bytes) is shown as its bytes' values, and the name is refused.
  "$host" write "$app/qvfilex/temp.qvp" 300 106 "1b5d303b70776e656407$(printf '00%.0s' {1..20})"
  run stashp "\n$out/p\n"
  expect_eq "$code" 0 "exit code"
  expect_in "$shown" '[\x1B]0;pwned\x07.qvp]' "proposal shown escaped"
  [[ $shown == *[$'\e\a']* ]] && fail "an escape or bell byte reached the terminal"
  expect_in "$shown" "ファイル名に制御文字は使えません" "said the name holds control characters"
  [ -e $'$app/qvfilex/\e]0;pwned\a.qvp' ] && fail "saved under the title"
  same_file "$app/qvfilex/temp.qvp" "$out/p.qvp" "the next answer saved"
  # The error box names a program folder holding ESC [ 2 J the same way.
  app=$root/$'a\e[2Jb'
  program_folder "$app" "$stashx" "$stashp"
  run stashx ""
  expect_in "$shown" 'ファイル '"$root"'/a\x1B[2Jb/qvfilex/temp.qvx は開けません.' "error box"
  [[ $shown == *$'\e'* ]] && fail "an escape byte reached the terminal from the error box"
  ;;
c1-controls)
  # In GB18030 81 30 83 37 is CSI (U+009B), which a terminal takes for ESC [.
  # A program folder and a program name holding it are shown in the error
  # box as the bytes' values, and so is a remembered folder holding it in the
  # dialog; the character itself never reaches the terminal.
  has_locale zh_CN.GB18030 || { echo "SKIP: no zh_CN.GB18030 locale (scripts/setup makes it)"; exit 77; }
  export LC_ALL=zh_CN.GB18030
  in_set() { printf '%s' "$1" | iconv -f UTF-8 -t GB18030; }
  csi=$'\x81\x30\x83\x37' shown_csi='\x81\x30\x83\x37'
  app=$root/a${csi}b
  mkdir -p "$app/qvfilex"
  cp "$stashx" "$app/s${csi}x"
  run "s${csi}x" ""
  expect_eq "$code" 0 "exit code"
  expect_in "$shown" "-- s${shown_csi}x --" "caption"
  expect_in "$shown" "$(in_set ファイル) $root/a${shown_csi}b/qvfilex/temp.qvx $(in_set は開けません)." "error box"
  [[ $shown == *"$csi"* ]] && fail "CSI reached the terminal from the error box"
  cp "$root/月報/app/qvfilex/temp.qvx" "$app/qvfilex/"
  mkdir "$out/c$csi"
  printf '[RWfolder]\r\nName=%s/\r\n' "$out/c$csi" >"$app/qv.ini"
  run "s${csi}x" ""
  expect_in "$shown" "$(in_set 保存する場所): $out/c${shown_csi}/" "starting folder"
  [[ $shown == *"$csi"* ]] && fail "CSI reached the terminal from the dialog"
  ;;
no-proc)
  # Where /proc cannot be read (a chroot, a container without it) the
  # program cannot learn where it is. Started from a folder that holds a
  # working file of its own, it says so in the error box and touches
  # nothing: no dialog, no copy, no qv.ini there. /proc is hidden under an
  # empty tmpfs in a mount namespace of the test's own, which needs root and
  # a root folder that is a mount (not so in a plain chroot). Where there is
  # none, and under AddressSanitizer, which finds its own stack in /proc and
  # reports errors that are none without it, /proc stays and every readlink
  # the program makes, that of /proc/self/exe among them, fails (strace's
  # fault injection); a traced process runs no leak check.
  here=$root/here
  mkdir -p "$here/qvfilex"
  "$host" write "$here/qvfilex/temp.qvx" 600 149 "$(printf '41%.0s' {1..30})"
  if ! sanitized && private_mounts_possible; then
    shown=$(printf '%s\n' "$out/r" | within 60 unshare --mount --propagation private \
      bash -c 'mount -t tmpfs none /proc && cd "$1" && exec "$2"' _ "$here" "$app/stashx" \
      2>&1 >/dev/null)
    code=$?
  else
    if ! strace -o /dev/null true 2>/dev/null; then
      echo "skipped: no mount namespace to hide /proc in, and strace cannot trace here"
      exit 77
    fi
    shown=$(printf '%s\n' "$out/r" | (cd "$here" && ASAN_OPTIONS=detect_leaks=0 within 60 \
      strace -f -qq -o /dev/null -e trace=readlink,readlinkat \
      -e inject=readlink,readlinkat:error=ENOENT "$app/stashx") 2>&1 >/dev/null)
    code=$?
  fi
  expect_eq "$code" 0 "exit code"
  expect_in "$shown" "プログラムのパスを読み取れません." "error box"
  expect_not_in "$shown" "名前を付けて保存" "no dialog"
  expect_not_in "$shown" "AAAA" "nothing proposed from the current folder"
  [ -e "$out/r.qvx" ] && fail "copied"
  [ -e "$here/qv.ini" ] && fail "settings file written in the current folder"
  expect_eq "$(ls -A "$here/qvfilex")" temp.qvx "nothing beside the working file"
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
