#!/usr/bin/env bash
# The program is one GUI exe of the build's bitness (64: PE32+, 32: PE32) that imports only DLLs every Windows
# has: no C++ runtime, no threads library, nothing to ship beside it. WinHTTP is not among them: the program
# loads it at the first send, so that start-up does without it.
#   check-program-file.sh PROGRAM 64|32
set -euo pipefail
program=${1:?program}
bits=${2:?64 or 32}
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
headers=$("$objdump" -p "$program")
case $bits in
  64) magic=020b format=PE32+ ;;
  32) magic=010b format=PE32 ;;
  *) echo "bits must be 64 or 32, not $bits" >&2; exit 2 ;;
esac
grep -q "^Magic[[:space:]]*$magic" <<<"$headers" || { echo "not a $bits-bit ($format) program" >&2; exit 1; }
grep -q '^Subsystem[[:space:]]*00000002' <<<"$headers" || { echo "not a GUI program" >&2; exit 1; }
windows_dlls='^(KERNEL32|USER32|GDI32|COMCTL32|ADVAPI32|SHELL32|OLE32|msvcrt)\.dll$'
status=0
while read -r dll; do
  echo "imports $dll"
  if grep -Eiq '^WINHTTP\.dll$' <<<"$dll"; then
    echo "  loaded at start-up: the program loads it at the first send" >&2
    status=1
  elif ! grep -Eiq "$windows_dlls" <<<"$dll"; then
    echo "  not one of Windows' own DLLs" >&2
    status=1
  fi
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
exit "$status"
