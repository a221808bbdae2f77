#!/usr/bin/env bash
# The program is one 64-bit GUI exe that imports only DLLs every Windows has: no C++ runtime, no threads
# library, nothing to ship beside it.
set -euo pipefail
program=${1:?program}
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
headers=$("$objdump" -p "$program")
grep -q '^Magic[[:space:]]*020b' <<<"$headers" || { echo "not a 64-bit (PE32+) program" >&2; exit 1; }
grep -q '^Subsystem[[:space:]]*00000002' <<<"$headers" || { echo "not a GUI program" >&2; exit 1; }
windows_dlls='^(KERNEL32|USER32|GDI32|COMCTL32|WINHTTP|ADVAPI32|SHELL32|OLE32|msvcrt)\.dll$'
status=0
while read -r dll; do
  echo "imports $dll"
  if ! grep -Eiq "$windows_dlls" <<<"$dll"; then
    echo "  not one of Windows' own DLLs" >&2
    status=1
  fi
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
exit "$status"
