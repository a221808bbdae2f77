#!/usr/bin/env bash
# docs/server.md's backup and restore of a PostgreSQL database, its commands run as written on a cluster of
# the test's: the one host name it uses stands for the cluster's socket, `systemctl stop` and `start` stop and
# start the test's two servers, everything else is the document's. The registrations and their deliveries come
# back as they were when the dump was taken, what came after it is gone, and the servers carry on: the next
# registration is stored, numbered on from the dump's, and delivered.
set -euo pipefail
program="$(realpath "$1")"
document="$(realpath "$2")/docs/server.md"
here="$(dirname "$0")"
. "$here/server-stage.sh"
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND failed" >&2' ERR

blocks="$stage/blocks"
python3 "$here/document-blocks.py" --matching '^(PGPASSFILE=\S+ )?pg_dump ' "$blocks/dump" "$document" >/dev/null
python3 "$here/document-blocks.py" --matching '^(runuser .*)?pg_restore ' "$blocks/restore" "$document" >/dev/null
[ "$(ls "$blocks/dump" | wc -l)" = 1 ] || fail "server.md gives no one block that dumps the database"
[ "$(ls "$blocks/restore" 2>/dev/null | wc -l)" = 1 ] || fail "server.md gives no one block that restores the database"

postgres_new "$stage/postgres"
postgres_vendor_database
database="host=$postgres_folder port=5432 user=kundregistrering dbname=kundregistrering"
# The document's commands, the database machine's name standing for the test's socket.
as_written() { sed "s|@db\\.example\\.se/|@$(postgres_uri_host)/|g" "$blocks/$1"/*; }

# Registration 2 fails to be delivered for good, every other one is delivered.
deliver="case \$REGISTRATION_NUMBER in 2) exit 1 ;; esac; cat >/dev/null"
servers_start() {
  pids=()
  for name in a b; do
    "$program" --listen 127.0.0.1:0 --db "$database" --deliver "$deliver" >"$stage/$name.log" 2>&1 &
    pids+=($!)
  done
  # Server a last, whose port the registrations go to.
  wait_listening "${pids[1]}" "$stage/b.log" "server b did not start"
  wait_listening "${pids[0]}" "$stage/a.log" "server a did not start"
  port=$server_port
}
servers_stop() {
  for pid in "${pids[@]}"; do kill -TERM "$pid"; done
  for pid in "${pids[@]}"; do wait "$pid" || fail "a server ended with $? on SIGTERM"; done
  pids=()
}
systemctl() {
  case "$*" in
    "stop kundregistrering-server") servers_stop ;;
    "start kundregistrering-server") servers_start ;;
    *) fail "the document runs systemctl $*" ;;
  esac
}
post() {
  [ "$(curl -sS --max-time 60 -o /dev/null -w '%{http_code}' --data "Tagare=$1&Email=kund%40exempel.se" \
    "http://127.0.0.1:$port/Morkel.asp")" = 200 ] || fail "registration $1 was not stored"
}
listing() { "$program" --list --format csv --db "$database"; }
# Waits until no delivery is due: each delivered or failed.
settled() {
  for _ in $(seq 1200); do
    "$program" --list --format csv --undelivered --db "$database" | grep -q ',due,' || return 0
    sleep 0.1
  done
  fail "deliveries are still due: $(listing)"
}

servers_start
for owner in one two three; do post "$owner"; done
settled
before="$(listing)"
grep -q '^2,.*,failed,' <<<"$before" && grep -q '^3,.*,delivered,' <<<"$before" ||
  fail "the deliveries are not one failed, the others delivered: $before"

cd "$stage"
# Run in this shell, so that its systemctl is the test's; a command that fails ends the test.
printf 'server.md: %s\n' "$(as_written dump)"
eval "$(as_written dump)"
post after-the-dump
printf 'server.md: %s\n' "$(as_written restore)"
eval "$(as_written restore)"

[ "$(listing)" = "$before" ] || fail "after the restore the database holds"$'\n'"$(listing)"$'\n'"not"$'\n'"$before"
post four
settled
grep -q '^4,[^,]*,four,.*,delivered,' <<<"$(listing)" || fail "the servers do not carry on: $(listing)"
echo "a dump restored as server.md says gives back the registrations and their deliveries, and the servers carry on"
