# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh

host_holds "$winapp\\qvfilex\\temp.qvx"
start stashx
error_box_says "ファイル $winapp\\qvfilex\\temp.qvx は開けません."
let_go
