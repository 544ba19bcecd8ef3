# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh
# The programs in a folder code page 1252 cannot hold: see unicode_folder.sh.
# locale: C.UTF-8
cp=1252 folders=("Програма") saved=Café renamed=stashxпрограма
# shellcheck source=tests/wine/unicode_folder.sh
. "$here/unicode_folder.sh"
