#!/usr/bin/env bash
# Checks the server's systemd unit as the package installs it: systemd-analyze accepts it, and rates its
# sandbox at "OK" or better (an exposure below 5.0).
set -euo pipefail
packages="$1"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
dpkg-deb -x "$packages"/kundregistrering-server_*.deb "$root"
unit="$root/lib/systemd/system/kundregistrering-server.service"
# The units the service's own refer to (sysinit.target and such), from this machine's systemd.
mkdir -p "$root/usr/lib/systemd/system"
cp -a /lib/systemd/system/. "$root/usr/lib/systemd/system/"

verified="$(systemd-analyze verify --root="$root" "$unit" 2>&1)" || fail "systemd-analyze verify rejects the unit: $verified"
[ -z "$verified" ] || fail "systemd-analyze verify warns: $verified"
rating="$(systemd-analyze security --offline=true --root="$root" --threshold=49 "$unit" 2>&1)" ||
  fail "the unit is rated worse than OK: $(tail -1 <<<"$rating")"
tail -1 <<<"$rating"
