#!/usr/bin/env bash
# docs/server.md's set-up for a database on the same machine, its lines as written: the pg_ident.conf map and
# the pg_hba.conf line on a cluster of the test's, and the service's connection string with the cluster's socket
# for /run/postgresql. The service's user (`nobody` stands for the one systemd makes for each run) stores a
# registration and root lists it, both without a password; another user of the machine is refused.
set -euo pipefail
program="$(realpath "$1")"
document="$(realpath "$2")/docs/server.md"
here="$(dirname "$0")"
[ "$(id -u)" = 0 ] || { echo "the users of a peer check are switched to as root only"; exit 77; }
. "$here/server-stage.sh"
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND failed" >&2' ERR

blocks="$stage/blocks"
python3 "$here/document-blocks.py" --matching '^kundregistrering\s+kundregistrering-server\s' "$blocks/ident" \
  "$document" >/dev/null
python3 "$here/document-blocks.py" --spans --matching '^local\s.*\speer map=' "$blocks/hba" "$document" >/dev/null
python3 "$here/document-blocks.py" --spans --matching '^DATABASE="host=/run/postgresql ' "$blocks/database" \
  "$document" >/dev/null
for piece in ident hba database; do
  [ "$(ls "$blocks/$piece" 2>/dev/null | wc -l)" = 1 ] || fail "server.md gives no one $piece piece for the peer check"
done

postgres_new "$stage/postgres"
postgres_vendor_database
sed 's/kundregistrering-server/nobody/' "$blocks/ident"/* >"$postgres_folder/data/pg_ident.conf"
{ cat "$blocks/hba"/*; echo; echo "local all postgres trust"; } >"$postgres_folder/data/pg_hba.conf"
as_postgres "$postgres_programs/pg_ctl" --pgdata="$postgres_folder/data" reload >/dev/null
chmod 755 "$postgres_folder"

eval "$(sed "s|host=/run/postgresql |host=$postgres_folder |" "$blocks/database"/*)"
runuser -u nobody -- "$program" --listen 127.0.0.1:0 --db "$DATABASE" >"$stage/server.log" 2>&1 &
pids+=($!)
wait_listening $! "$stage/server.log" "the service's user could not reach the database by peer"
port=$server_port
[ "$(curl -sS --max-time 60 -o /dev/null -w '%{http_code}' --data 'Tagare=Peer&Email=kund%40exempel.se' \
  "http://127.0.0.1:$port/Morkel.asp")" = 200 ] || fail "a registration was not stored"
"$program" --list --format csv --db "$DATABASE" | grep -q '^1,[^,]*,Peer,' || fail "root does not list it"

ended=0
runuser -u daemon -- "$program" --list --db "$DATABASE" >"$stage/refused.log" 2>&1 || ended=$?
[ "$ended" != 0 ] && grep -q 'Peer authentication failed' "$stage/refused.log" ||
  fail "a user the map does not name was not refused"
echo "server.md's peer map: the service's user stores, root lists, another user is refused"
