#!/usr/bin/env bash
# Builds the Debian packages of a build tree into a folder of their own, anew, for the package checks.
set -euo pipefail
build="$1"
out="$2"
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out.log" 2>&1 || { cat "$out.log"; exit 1; }
ls "$out"/*.deb
