#!/usr/bin/env bash
# Checks the two Debian packages one cpack run makes: the program's and the server's, what each holds and
# depends on, and that neither carries the other's part.
set -euo pipefail
packages="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
depends_on() { grep -Eq "(^|, )$2( |,|\$)" <<<"$1"; }

desktop="$(ls "$packages"/kundregistrering_*.deb)"
server="$(ls "$packages"/kundregistrering-server_*.deb)"
[ "$(ls "$packages"/*.deb | wc -l)" = 2 ] || fail "cpack made other packages than the two: $(ls "$packages")"

contents="$(dpkg-deb -c "$desktop")"
for path in ./usr/bin/kundregistrering ./usr/share/applications/kundregistrering.desktop \
            ./usr/share/icons/hicolor/scalable/apps/kundregistrering.svg ./usr/share/doc/kundregistrering/copyright; do
  grep -q " $path\$" <<<"$contents" || fail "the program's package lacks $path"
done
grep -q 'registration-server' <<<"$contents" && fail "the program's package holds the server"
depends="$(dpkg-deb -f "$desktop" Depends)"
for package in libqt6widgets6 libqt6gui6 libqt6core6 libcurl4 qt6-qpa-plugins; do
  depends_on "$depends" "$package" || fail "the program's package does not depend on $package: $depends"
done
depends_on "$depends" 'libsqlite3-0' && fail "the program's package depends on SQLite: $depends"
depends_on "$depends" 'libprometheus-cpp-core1.0' && fail "the program's package depends on prometheus-cpp: $depends"

contents="$(dpkg-deb -c "$server")"
for path in ./usr/bin/registration-server ./usr/lib/kundregistrering-server/mail-registration \
            ./lib/systemd/system/kundregistrering-server.service \
            ./etc/default/kundregistrering-server ./usr/share/doc/kundregistrering-server/copyright \
            ./usr/share/doc/kundregistrering-server/examples/nginx-https.conf \
            ./usr/share/kundregistrering-server/prometheus-alerts.yml; do
  grep -q " $path\$" <<<"$contents" || fail "the server's package lacks $path"
done
grep -Eq 'bin/kundregistrering$|\.desktop$|/icons/' <<<"$contents" && fail "the server's package holds the program"
depends="$(dpkg-deb -f "$server" Depends)"
for package in libsqlite3-0 libprometheus-cpp-core1.0 python3; do
  depends_on "$depends" "$package" || fail "the server's package does not depend on $package: $depends"
done
grep -Eq '^-rwxr-xr-x .* \./usr/lib/kundregistrering-server/mail-registration$' <<<"$contents" ||
  fail "the delivery command is not executable"
grep -Eq 'libqt|qt6|libcurl|fonts-|civetweb|prometheus-cpp-pull' <<<"$depends" && fail "the server's package depends on the program's libraries: $depends"
[ "$(dpkg-deb -f "$server" Replaces)" = "kundregistrering (<< 1.00-1)" ] ||
  fail "the server's package does not take its files over from the program's earlier package"

for deb in "$desktop" "$server"; do
  description="$(dpkg-deb -f "$deb" Description)"
  [ "$(wc -l <<<"$description")" -ge 3 ] && ! grep -q '^ ;' <<<"$description" ||
    fail "$(basename "$deb") has no synopsis and text as description:"$'\n'"$description"
done

control="$(mktemp -d)"
trap 'rm -rf "$control"' EXIT
dpkg-deb -e "$server" "$control"
[ "$(cat "$control/conffiles")" = /etc/default/kundregistrering-server ] || fail "the settings are no conffile"
for script in postinst prerm postrm; do
  [ -x "$control/$script" ] || fail "the server's package has no $script"
  sh -n "$control/$script" || fail "$script is no valid shell script"
done
grep -q 'deb-systemd-helper enable' "$control/postinst" || fail "postinst does not enable the service"
grep -q 'deb-systemd-invoke "$action"' "$control/postinst" || fail "postinst does not start the service"
grep -q 'deb-systemd-invoke stop' "$control/prerm" || fail "prerm does not stop the service"
echo "package checks passed"
