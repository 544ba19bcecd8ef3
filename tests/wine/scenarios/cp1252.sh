# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh
# The programs on a system whose code page is 1252: see other_code_page.sh.
# locale: C.UTF-8
cp=1252 folder=Café title=Noël proposal=Noë
# shellcheck source=tests/wine/other_code_page.sh
. "$here/other_code_page.sh"
