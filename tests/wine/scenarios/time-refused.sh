# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh
# A target that may be written but neither renamed over nor given new
# times: another user's file (root's, mode 0666; Wine runs as nobody) in a
# sticky folder everyone may write, as the system's temporary folder is.
# The rename is refused, the bytes go in place, and the save has succeeded
# once they are written and flushed: the time the file then refuses is no
# failure. No error box, exit code 0, the file still root's.
# user: nobody
# timeout: 300
if [ ${#as_user[@]} -eq 0 ]; then
  echo "skipped: another user's file takes root to make"
  exit 77
fi
shared=$out/shared
mkdir "$shared"
printf old >"$shared/report.qvx"
chown 0:0 "$shared" "$shared/report.qvx"
chmod 1777 "$shared"
chmod 666 "$shared/report.qvx"
start stashx
replace_with "$winout\\shared\\report"
ends_without_error_box "the save"
expect_eq "$code" 0 "exit code"
cmp -s "$app/qvfilex/temp.qvx" "$shared/report.qvx" || fail "the target was not written"
expect_eq "$(stat -c '%U %a' "$shared/report.qvx")" "root 666" "owner and mode of the target"
expect_eq "$(ls -A "$shared")" report.qvx "nothing left beside it"
