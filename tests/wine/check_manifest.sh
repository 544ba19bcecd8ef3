#!/usr/bin/env bash
# The manifest a program carries for the loader (resource type 24, id 1),
# read from the built file without Wine:
#   check_manifest.sh PE_RESOURCE FILE...
# FILE is a program, or a manifest on its own (anything that does not start
# with "MZ"). Each must ask for version 6 of the common controls, declare DPI
# awareness (per monitor, version 2, where the system has it, system-wide
# before that), list Windows 7, 8, 8.1 and 10/11 as supported, and ask for
# neither an execution level (a program that does is no longer redirected
# when it writes beside itself under Program Files) nor a code page of its own.
# Every element is checked with its namespace: the loader ignores an element
# it does not know, and with it the setting.
set -uo pipefail
pe_resource=$1
shift
command -v xmllint >/dev/null || { echo "xmllint is missing (libxml2-utils)"; exit 2; }

asm_v1=urn:schemas-microsoft-com:asm.v1
asm_v3=urn:schemas-microsoft-com:asm.v3
compat=urn:schemas-microsoft-com:compatibility.v1
ws2005=http://schemas.microsoft.com/SMI/2005/WindowsSettings
ws2016=http://schemas.microsoft.com/SMI/2016/WindowsSettings
supported_os=(
  "35138b9a-5d96-4fbd-8e2d-a2440225f93a Windows 7"
  "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 Windows 8"
  "1f676c76-80e1-4239-95bb-83d0f6d0da78 Windows 8.1"
  "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a Windows 10 and 11"
)

# An element by its name and namespace, below a path of such elements.
el() { printf "*[local-name()='%s' and namespace-uri()='%s']" "$1" "$2"; }
windows_settings="/$(el assembly $asm_v1)/$(el application $asm_v3)/$(el windowsSettings $asm_v3)"
# The value of an XPath expression (string, count) in the manifest.
value() { xmllint --xpath "$1" "$manifest" 2>/dev/null; }
# Trimmed, lower case, without blanks: how the loader compares these values.
plain() { tr -d ' \t\r\n' | tr '[:upper:]' '[:lower:]'; }

status=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for file in "$@"; do
  problems=()
  manifest=$work/manifest.xml
  if [ "$(head -c 2 "$file")" = MZ ]; then
    "$pe_resource" "$file" 24 1 >"$manifest"
    case $? in
      0) ;;
      1) echo "$file: carries no manifest"; status=1; continue ;;
      *) echo "$file: cannot be read"; status=1; continue ;;
    esac
  else
    cp "$file" "$manifest"
  fi
  if ! xmllint --noout "$manifest" 2>/dev/null; then
    echo "$file: the manifest is not well-formed XML"
    status=1
    continue
  fi

  [ "$(value "string(/$(el assembly $asm_v1)/@manifestVersion)")" = 1.0 ] ||
    problems+=("no assembly element of manifest version 1.0")

  controls="/$(el assembly $asm_v1)/$(el dependency $asm_v1)/$(el dependentAssembly $asm_v1)/$(el assemblyIdentity $asm_v1)"
  controls+="[@type='win32' and @name='Microsoft.Windows.Common-Controls' and @version='6.0.0.0'"
  controls+=" and @publicKeyToken='6595b64144ccf1df']"
  [ "$(value "count($controls)")" = 1 ] || problems+=("no dependency on the common controls 6.0.0.0")

  [ "$(value "string($windows_settings/$(el dpiAware $ws2005))" | plain)" = true ] ||
    problems+=("dpiAware is not true")
  awareness=$(value "string($windows_settings/$(el dpiAwareness $ws2016))" | plain)
  [[ "$awareness" == permonitorv2,* || "$awareness" == permonitorv2 ]] ||
    problems+=("dpiAwareness does not ask for PerMonitorV2 first: [$awareness]")
  [[ ",$awareness," == *,system,* || ",$awareness," == *,permonitor,* ]] ||
    problems+=("dpiAwareness has no fallback for systems before per-monitor version 2: [$awareness]")

  os_list="/$(el assembly $asm_v1)/$(el compatibility $compat)/$(el application $compat)/$(el supportedOS $compat)"
  ids=$(value "$os_list/@Id" | grep -o '{[^}]*}' | tr '[:upper:]' '[:lower:]')
  for entry in "${supported_os[@]}"; do
    grep -qxF "{${entry%% *}}" <<<"$ids" || problems+=("${entry#* } is not listed as supported")
  done

  for unwanted in requestedExecutionLevel activeCodePage; do
    [ "$(value "count(//*[local-name()='$unwanted'])")" = 0 ] || problems+=("it holds $unwanted")
  done

  if [ ${#problems[@]} -eq 0 ]; then
    echo "$file: manifest as it should be"
  else
    status=1
    for p in "${problems[@]}"; do echo "$file: $p"; done
  fi
done
exit $status
