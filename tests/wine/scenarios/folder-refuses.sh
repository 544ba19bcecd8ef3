# shellcheck shell=bash disable=SC2034,SC2154 # a scenario's setting comes from run.sh and lib.sh
# A folder that takes no new file (it belongs to root; Wine runs as
# nobody) holding a target that may be written: no hidden file can be made
# beside it, and the copy is written over the target in place.
# user: nobody
# timeout: 300
printf old >"$out/report.qvx"
if [ ${#as_user[@]} -gt 0 ]; then
  chown 65534:65534 "$out/report.qvx"
  chown 0:0 "$out" && chmod 755 "$out"
else
  echo "(not root: the folder is that of the user running this)"
  chmod 555 "$out"
fi
start stashx
replace_with "$winout\\report"
ends_without_error_box "the copy"
expect_eq "$code" 0 "exit code"
cmp -s "$app/qvfilex/temp.qvx" "$out/report.qvx" || fail "the target was not written"
expect_eq "$(ls -A "$out")" report.qvx "nothing created beside it"
chmod 755 "$out"
