#!/usr/bin/env bash
# Every path under /usr, /etc and /var that docs/server.md names is there once the server's package is
# installed: a file or folder of the package, one its maintainer scripts make, the state directory its unit has
# systemd make (and the database the server keeps in it), or a file the vendor writes into a folder the package
# made. Paths of other packages are named in the table below.
set -euo pipefail
packages="$1"
document="$2/docs/server.md"
fail() { echo "FAIL: $*" >&2; exit 1; }
server="$(ls "$packages"/kundregistrering-server_*.deb)"
control="$(mktemp -d)"
trap 'rm -rf "$control"' EXIT
dpkg-deb -e "$server" "$control"
unit_state="/var/lib/$(dpkg-deb --fsys-tarfile "$server" |
  tar -xO ./lib/systemd/system/kundregistrering-server.service | sed -n 's/^StateDirectory=//p')"
# The package's files and folders, one a line, without ./ and a folder's trailing /.
contents="$(dpkg-deb -c "$server" | awk '{print $6}' | sed -e 's|^\./|/|' -e 's|/$||')"

# Paths the documents name that other packages install, with the package.
others=(
  /etc/postgresql/15/main/   # postgresql-15
  /var/lib/postgresql/15/main  # postgresql-15's cluster, which a standby is made into
  /etc/msmtprc               # the vendor's, for msmtp
  /etc/prometheus/           # prometheus
  /etc/systemd/journald.conf # systemd
  /var/log/journal           # systemd-journald, where the folder is made
  /etc/ssl/certs/ca-certificates.crt  # ca-certificates
  /usr/bin/msmtp             # msmtp
  /usr/sbin/sendmail         # msmtp-mta, postfix, exim4-daemon-light
  /usr/sbin/exim4            # exim4-daemon-light
  /var/spool/exim4           # exim4-base
  /var/spool/postfix/        # postfix
)
# Files the vendor writes, as the document says, into a folder that must be there.
vendors=(/etc/kundregistrering-server/pgpass /etc/kundregistrering-server/db-ca.crt)

packaged() { grep -Fqx "$1" <<<"$contents"; }
made_by_scripts() { grep -Eq "(mkdir|install -d)[^#]* $1( |\$)" "$control"/postinst; }

paths="$(grep -oP '(?<![\w.~-])/(usr|etc|var)/[^\s`'"'"'"()<>,;…*]*' "$document" | sed 's/[.:]$//' | sort -u)"
[ "$(wc -l <<<"$paths")" -ge 10 ] || fail "server.md names fewer paths than it did: $paths"
missing=()
while IFS= read -r path; do
  known=
  for other in "${others[@]}"; do
    if [[ "$path" == "$other"* ]]; then known=yes; fi
  done
  for file in "${vendors[@]}"; do
    if [ "$path" = "$file" ] && { packaged "$(dirname "$file")" || made_by_scripts "$(dirname "$file")"; }; then
      known=yes
    fi
  done
  if [[ "$path" == "$unit_state" || "$path" == "$unit_state"/* ]]; then known=yes; fi
  if ! packaged "$path" && ! made_by_scripts "$path" && [ -z "$known" ]; then missing+=("$path"); fi
done <<<"$paths"
[ ${#missing[@]} = 0 ] || fail "server.md names paths the server's package does not make: ${missing[*]}"
echo "every path server.md names is the package's, its unit's or another package's"
