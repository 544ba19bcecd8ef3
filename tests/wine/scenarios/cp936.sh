# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh
# The programs on a system whose code page is 936: see other_code_page.sh.
# locale: zh_CN.UTF-8
cp=936 folder=万 title=中文报告 proposal=中文报
# shellcheck source=tests/wine/other_code_page.sh
. "$here/other_code_page.sh"
