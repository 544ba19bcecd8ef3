# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh
# The programs on a system whose code page is 950: see other_code_page.sh.
# locale: zh_TW.UTF-8
cp=950 folder=許丞 title=報告書 proposal=報告
# shellcheck source=tests/wine/other_code_page.sh
. "$here/other_code_page.sh"
