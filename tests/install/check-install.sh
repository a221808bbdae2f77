#!/usr/bin/env bash
# Installs the build into a staging prefix and checks what a desktop expects to find there; with --deb it
# also builds the Debian package and checks its contents and dependencies.
set -euo pipefail
build="$1"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$stage/prefix" >/dev/null
expected="bin/kundregistrering
bin/registration-server
share/applications/kundregistrering.desktop
share/icons/hicolor/16x16/apps/kundregistrering.png
share/icons/hicolor/32x32/apps/kundregistrering.png
share/icons/hicolor/scalable/apps/kundregistrering.svg"
installed="$(cd "$stage/prefix" && find . -type f | sed 's|^\./||' | sort)"
[ "$installed" = "$expected" ] || fail "installed files differ:"$'\n'"$installed"
for program in kundregistrering registration-server; do
  [ -x "$stage/prefix/bin/$program" ] || fail "bin/$program is not executable"
done
"$stage/prefix/bin/registration-server" --help | grep -q '^Usage: registration-server' || fail "the server does not run"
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

if [ "${2:-}" = --deb ]; then
  cpack --config "$build/CPackConfig.cmake" -B "$stage/deb" >/dev/null
  deb="$(ls "$stage"/deb/kundregistrering_*.deb)"
  contents="$(dpkg-deb -c "$deb")"
  for path in ./usr/bin/kundregistrering ./usr/bin/registration-server \
              ./usr/share/applications/kundregistrering.desktop \
              ./usr/share/icons/hicolor/scalable/apps/kundregistrering.svg; do
    grep -q " $path\$" <<<"$contents" || fail "the package lacks $path"
  done
  depends="$(dpkg-deb -f "$deb" Depends)"
  for package in libqt6widgets6 libqt6gui6 libqt6core6 libcurl4 libsqlite3-0 \
                 qt6-qpa-plugins fonts-dejavu-extra; do
    grep -Eq "(^|, )$package( |,|\$)" <<<"$depends" || fail "the package does not depend on $package: $depends"
  done
fi
echo "install checks passed"
