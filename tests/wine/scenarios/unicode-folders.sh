# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh
# The programs in folders code page 932 cannot hold: see unicode_folder.sh.
# timeout: 300
cp=932 folders=("한글" "Users/김민준/app") saved=報告 renamed=stashx한글
# shellcheck source=tests/wine/unicode_folder.sh
. "$here/unicode_folder.sh"
