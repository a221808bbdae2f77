#!/usr/bin/env bash
# Configures the project in a scratch build tree with REGISTRATION_FOLDER set and checks the menu entry
# written there, the one the install rules install: the entry as written in packaging/ plus one Path= line,
# valid for the desktop. A folder that is not absolute, or that holds a line break, is refused.
set -euo pipefail
source="$(cd "$1" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
configure() { cmake -S "$source" -B "$scratch/build" -G Ninja -DKUNDREGISTRERING_TESTS=OFF "$@" >"$scratch/log" 2>&1; }

configure -DREGISTRATION_FOLDER=relative/folder && fail "a relative folder was taken"
grep -q 'REGISTRATION_FOLDER must be an absolute path' "$scratch/log" || fail "no reason given for a relative folder"
configure "-DREGISTRATION_FOLDER=/srv/a"$'\n'"Exec=rm" && fail "a folder with a line break was taken"
grep -q 'REGISTRATION_FOLDER must not hold control characters' "$scratch/log" || fail "no reason given for a line break"

folder='/srv/Kund data/Företag\mappen;1'
configure "-DREGISTRATION_FOLDER=$folder" || { cat "$scratch/log"; fail "the folder was refused"; }
entry="$scratch/build/packaging/kundregistrering.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
expected="$(cat "$source/packaging/kundregistrering.desktop")"$'\n''Path=/srv/Kund data/Företag\\mappen;1'
[ "$(cat "$entry")" = "$expected" ] || fail "the entry is not the written one with the folder:"$'\n'"$(cat "$entry")"
grep -qF "$entry" "$scratch/build/packaging/cmake_install.cmake" || fail "the install rules install another entry"
echo "menu entry folder checks passed"
