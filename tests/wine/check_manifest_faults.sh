#!/usr/bin/env bash
# The manifest check must refuse a manifest with one fault planted in it:
#   check_manifest_faults.sh PE_RESOURCE MANIFEST
# MANIFEST (the programs' own) must pass as it is; each altered copy must
# fail, for the reason given.
set -uo pipefail
pe_resource=$1 manifest=$2
check=$(dirname "$0")/check_manifest.sh
. "$(dirname "$0")/../support/expect.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

out=$(bash "$check" "$pe_resource" "$manifest") || fail "the programs' manifest is refused: $out"

# NAME ## SED SCRIPT ## a word of the expected complaint
faults=(
  "no common controls ## /<dependency>/,/<\/dependency>/d ## common controls"
  "common controls 5 ## s/version=\"6.0.0.0\"/version=\"5.82.0.0\"/ ## common controls"
  "dpiAware false ## s/>true</>false</ ## dpiAware"
  "dpiAware without its namespace ## s| xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\"|| ## dpiAware"
  "dpiAwareness unaware ## s/>PerMonitorV2, System</>unaware</ ## PerMonitorV2"
  "dpiAwareness without a fallback ## s/>PerMonitorV2, System</>PerMonitorV2,nonsense</ ## fallback"
  "dpiAwareness in the 2005 namespace ## s|SMI/2016/WindowsSettings|SMI/2005/WindowsSettings| ## PerMonitorV2"
  "no Windows 10 and 11 ## /8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a/d ## Windows 10"
  "no Windows 7 ## /35138b9a-5d96-4fbd-8e2d-a2440225f93a/d ## Windows 7"
  "an execution level ## s|</assembly>|<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges><requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/></requestedPrivileges></security></trustInfo></assembly>| ## requestedExecutionLevel"
  "a code page ## s|<windowsSettings>|<windowsSettings><activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>| ## activeCodePage"
  "not well-formed ## s|</assembly>|| ## well-formed"
)
for fault in "${faults[@]}"; do
  name=${fault%% ## *} word=${fault##* ## }
  script=${fault#* ## } && script=${script% ## *}
  sed "$script" "$manifest" >"$work/planted.xml"
  if cmp -s "$manifest" "$work/planted.xml"; then
    fail "$name: the fault could not be planted"
    continue
  fi
  if out=$(bash "$check" "$pe_resource" "$work/planted.xml"); then
    fail "$name: passed the check"
  else
    expect_in "$out" "$word" "$name"
  fi
done
passed "manifest check"
