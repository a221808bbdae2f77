#!/usr/bin/env bash
# Runs lintian on both Debian packages: an error fails, warnings are shown.
set -euo pipefail
packages="$1"
lintian --fail-on error --no-tag-display-limit "$packages"/kundregistrering_*.deb "$packages"/kundregistrering-server_*.deb
echo "lintian finds no errors"
