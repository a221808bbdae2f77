#!/usr/bin/env bash
# docs/server.md's certificate for the database, made by its openssl and install commands as written, and its
# verify-full connection string: a server reaches a cluster of the test's over TLS, the cluster presenting that
# certificate as db.example.se (at 127.0.0.1), and stores a registration. Given an authority that did not sign
# the database's certificate, or another host name, a server says what it could not check and exits.
set -euo pipefail
program="$(realpath "$1")"
document="$(realpath "$2")/docs/server.md"
here="$(dirname "$0")"
. "$here/server-stage.sh"
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND failed" >&2' ERR

blocks="$stage/blocks"
python3 "$here/document-blocks.py" --matching '^openssl req -x509' "$blocks/certificate" "$document" >/dev/null
python3 "$here/document-blocks.py" --matching '^DATABASE=.*sslmode=verify-full' "$blocks/database" "$document" >/dev/null
[ "$(ls "$blocks/certificate" 2>/dev/null | wc -l)" = 1 ] || fail "server.md gives no one block that makes the certificate"
[ "$(ls "$blocks/database" 2>/dev/null | wc -l)" = 1 ] || fail "server.md gives no one verify-full connection string"

# The document's commands, with the cluster's configuration folder and the server's in the stage.
installed="$stage/installed"
mkdir -p "$installed/postgresql" "$installed/server"
as_written() {
  sed -e "s|/etc/postgresql/15/main/|$installed/postgresql/|g" -e "s|/etc/kundregistrering-server/|$installed/server/|g" \
    "$blocks/$1"/*
}
mkdir "$stage/machine" && cd "$stage/machine"
if [ "$(id -u)" != 0 ]; then
  as_written certificate | sed 's/ -o postgres -g postgres//' >commands.sh
else
  as_written certificate >commands.sh
fi
sh -e commands.sh >openssl.log 2>&1 || { cat openssl.log >&2; fail "server.md's certificate commands failed"; }
install -m 0644 db-ca.crt "$installed/server/db-ca.crt"

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
postgres_new "$stage/postgres"
postgres_vendor_database
postgres_stop
printf "listen_addresses = '127.0.0.1'\nport = %s\nssl = on\nssl_cert_file = '%s'\nssl_key_file = '%s'\n" \
  "$port" "$installed/postgresql/db.crt" "$installed/postgresql/db.key" >>"$postgres_folder/data/postgresql.conf"
echo "hostssl kundregistrering kundregistrering 127.0.0.1/32 trust" >"$postgres_folder/data/pg_hba.conf"
echo "local all postgres trust" >>"$postgres_folder/data/pg_hba.conf"
export PGPORT="$port"
postgres_start

# The document's connection string, db.example.se at this machine's loopback address.
eval "$(as_written database)"
database="${DATABASE/@db.example.se\//@db.example.se:$port/}&hostaddr=127.0.0.1"

"$program" --listen 127.0.0.1:0 --db "$database" >"$stage/server.log" 2>&1 &
pids+=($!)
wait_listening $! "$stage/server.log" "the server did not start with server.md's verify-full connection string"
[ "$(curl -sS --max-time 60 -o /dev/null -w '%{http_code}' --data 'Tagare=TLS&Email=kund%40exempel.se' \
  "http://127.0.0.1:$server_port/Morkel.asp")" = 200 ] || fail "a registration was not stored over TLS"
as_postgres psql -Atq -d kundregistrering -c "select ssl from pg_stat_ssl join pg_stat_activity using (pid)
  where usename = 'kundregistrering'" | grep -qx t || fail "the server's connection is not over TLS"

# What a server cannot check: a database whose certificate another authority signed, or that names another host.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=another-ca -keyout another-ca.key -out another-ca.crt \
  2>/dev/null
refused() {
  local ended=0
  timeout 120 "$program" --listen 127.0.0.1:0 --db "$1" >"$stage/refused.log" 2>&1 || ended=$?
  [ "$ended" != 0 ] && [ "$ended" != 124 ] || fail "a server given $2 did not exit at once with an error"
  grep -qi "certificate" "$stage/refused.log" || fail "a server given $2 did not say what it could not check"
}
refused "${database/sslrootcert=$installed\/server\/db-ca.crt/sslrootcert=$PWD/another-ca.crt}" "another authority"
refused "${database/@db.example.se:/@other.example.se:}" "another host name"
echo "server.md's certificate and verify-full connection string: stored over TLS; another authority or name refused"
