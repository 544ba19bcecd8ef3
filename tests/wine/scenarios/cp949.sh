# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh
# The programs on a system whose code page is 949: see other_code_page.sh.
# locale: ko_KR.UTF-8
cp=949 folder=결 title=보고서 proposal=보고
# shellcheck source=tests/wine/other_code_page.sh
. "$here/other_code_page.sh"
