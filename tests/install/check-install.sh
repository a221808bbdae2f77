#!/usr/bin/env bash
# Installs the build into a staging prefix and checks what a desktop expects to find there, and that the
# files of the system's folders (the service's unit and settings) stay under the prefix.
set -euo pipefail
build="$1"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$stage/prefix" >/dev/null
expected="bin/kundregistrering
bin/registration-server
etc/default/kundregistrering-server
lib/kundregistrering-server/mail-registration
lib/systemd/system/kundregistrering-server.service
share/applications/kundregistrering.desktop
share/doc/kundregistrering-server/changelog.Debian.gz
share/doc/kundregistrering-server/copyright
share/doc/kundregistrering-server/examples/nginx-https.conf
share/doc/kundregistrering/changelog.Debian.gz
share/doc/kundregistrering/copyright
share/icons/hicolor/16x16/apps/kundregistrering.png
share/icons/hicolor/32x32/apps/kundregistrering.png
share/icons/hicolor/scalable/apps/kundregistrering.svg
share/kundregistrering-server/prometheus-alerts.yml
share/man/man1/kundregistrering.1.gz
share/man/man1/registration-server.1.gz"
installed="$(cd "$stage/prefix" && find . -type f | sed 's|^\./||' | sort)"
[ "$installed" = "$expected" ] || fail "installed files differ:"$'\n'"$installed"
for program in kundregistrering registration-server; do
  [ -x "$stage/prefix/bin/$program" ] || fail "bin/$program is not executable"
done
# Each help read whole before it is looked at: grep -q leaving early would cut a longer help short.
grep -q '^Usage: registration-server' <<<"$("$stage/prefix/bin/registration-server" --help)" ||
  fail "the server does not run"
grep -q '^usage: mail-registration' <<<"$("$stage/prefix/lib/kundregistrering-server/mail-registration" --help)" ||
  fail "the delivery command does not run"
for size in 16 32; do
  file "$stage/prefix/share/icons/hicolor/${size}x${size}/apps/kundregistrering.png" |
    grep -q "PNG image data, $size x $size," || fail "the ${size}x${size} icon has another size"
done
grep -q '<svg' "$stage/prefix/share/icons/hicolor/scalable/apps/kundregistrering.svg" || fail "no scalable icon"

desktop="$stage/prefix/share/applications/kundregistrering.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the entry"
grep -qx 'Name=Kundregistrering' "$desktop" || fail "the entry has another name"
grep -qx 'Exec=kundregistrering' "$desktop" || fail "the entry starts another program"
grep -qx 'Icon=kundregistrering' "$desktop" || fail "the entry shows another icon"
folder="$(sed -n 's/^REGISTRATION_FOLDER:[A-Z]*=//p' "$build/CMakeCache.txt")"
if [ -z "$folder" ]; then
  cmp -s "$desktop" "$(dirname "$0")/../../packaging/kundregistrering.desktop" ||
    fail "without REGISTRATION_FOLDER the entry differs from packaging/kundregistrering.desktop"
else
  [ "$(grep '^Path=' "$desktop")" = "Path=${folder//\\/\\\\}" ] || fail "the entry does not start the program in $folder"
fi

echo "install checks passed"
