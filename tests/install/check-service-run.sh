#!/usr/bin/env bash
# Runs the server the way its systemd unit runs it, from the package unpacked into a staging folder: the
# unit's ExecStart with the settings of the packaged environment file, as a user that is not root (nobody,
# standing in for the dynamic user), with the unit's umask, writing into its state directory. A registration
# goes in, is handed to a delivery command and comes out in a listing; SIGTERM ends the service with exit
# code 0.
set -euo pipefail
packages="$1"
stage="$(mktemp -d)"
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$stage/log" ] && cat "$stage/log" >&2; exit 1; }
chmod 755 "$stage"
dpkg-deb -x "$packages"/kundregistrering-server_*.deb "$stage/root"
unit="$stage/root/lib/systemd/system/kundregistrering-server.service"
setting() { sed -n "s/^$1=//p" "$unit"; }

[ "$(setting EnvironmentFile)" = /etc/default/kundregistrering-server ] || fail "the unit reads other settings"
[ "$(setting DynamicUser)" = yes ] || fail "the unit does not run the server as a user of its own"
state="/var/lib/$(setting StateDirectory)"
LISTEN=
METRICS_LISTEN=
REPLY=
DELIVER=
CLIENT_CONNECTIONS=
CLIENT_RATE=
CLIENT_BURST=
BODY_BUDGET=
SPARE_DESCRIPTORS=
TRUSTED_PROXIES=
DATABASE="$(setting Environment | sed -n 's/^DATABASE=//p')"
# shellcheck source=/dev/null
. "$stage/root/etc/default/kundregistrering-server"
[ "$LISTEN" = 127.0.0.1:8080 ] || fail "the packaged settings listen on $LISTEN, not on this machine only"
[ -z "$REPLY$DELIVER" ] || fail "the packaged settings set a reply or a delivery command"
[ "$DATABASE" = "$state/registrations.db" ] || fail "the packaged settings store in $DATABASE, not in the state directory"
grep -Eq '^#METRICS_LISTEN=127\.0\.0\.1:[0-9]+$' "$stage/root/etc/default/kundregistrering-server" && [ -z "$METRICS_LISTEN" ] ||
  fail "the packaged settings do not offer the metrics on this machine only, commented"
LISTEN=127.0.0.1:0 # a free port, as others may run a server on 8080 here
METRICS_LISTEN=127.0.0.1:0

# The state directory as systemd makes it, owned by the service's user, and the unit's command line with
# its paths in the staging folder; a delivery command that writes into the state directory.
mkdir -p "$stage/root$state"
delivered="$stage/root$state/delivered.json"
DELIVER="cat > $delivered"
chown nobody:nogroup "$stage/root$state"
chmod "$(setting StateDirectoryMode)" "$stage/root$state"
read -ra command <<<"$(setting ExecStart)"
for i in "${!command[@]}"; do
  word="${command[$i]}"
  for name in LISTEN METRICS_LISTEN REPLY DELIVER DATABASE CLIENT_CONNECTIONS CLIENT_RATE CLIENT_BURST BODY_BUDGET SPARE_DESCRIPTORS \
    TRUSTED_PROXIES; do
    word="${word//"\${$name}"/${!name}}"
  done
  [[ "$word" == *'${'* ]] && fail "the unit's command line has a setting this check does not know: $word"
  case "$word" in /usr/* | /var/*) word="$stage/root$word" ;; esac
  command[$i]="$word"
done
as_service=(setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all)
umask "$(setting UMask)"

"${as_service[@]}" "${command[@]}" >"$stage/log" 2>&1 &
server_pid=$!
port=
for _ in $(seq 300); do
  port="$(sed -n 's|^registration-server: listening on http://127\.0\.0\.1:\([0-9]*\)/Morkel\.asp.*|\1|p' "$stage/log")"
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || fail "the server did not start"
  sleep 0.1
done
[ -n "$port" ] || fail "the server did not say where it listens"
[ "$(stat -c %U "$stage/root$state/registrations.db")" = nobody ] || fail "the database is not the service user's"

reply="$(curl -sS --max-time 30 -w '\n%{http_code}' --data 'Tagare=%C5sa+%26+Co&Ort=%26%23321%3B%F3d%26%23378%3B&Email=kund%40exempel.se' \
  "http://127.0.0.1:$port/Morkel.asp" | iconv -f windows-1252 -t utf-8)"
[ "$reply" = $'Tack! Licensnyckeln skickas till kund@exempel.se.\n200' ] || fail "the server answered: $reply"

for _ in $(seq 300); do
  [ -s "$delivered" ] && break
  sleep 0.1
done
grep -q '"Tagare":"Åsa & Co",.*"Email":"kund@exempel.se"' "$delivered" || fail "the delivery command was given: $(cat "$delivered" 2>&1)"

metrics_port="$(sed -n 's|^registration-server: metrics on http://127\.0\.0\.1:\([0-9]*\)/metrics$|\1|p' "$stage/log")"
metrics="$(curl -sS --max-time 30 "http://127.0.0.1:$metrics_port/metrics")"
grep -qx 'registration_server_registrations_stored_total 1' <<<"$metrics" || fail "the metrics say: $metrics"
grep -q '^process_open_fds [1-9]' <<<"$metrics" || fail "the metrics lack the process' descriptors: $metrics"

kill -TERM "$server_pid"
status=0
wait "$server_pid" || status=$?
server_pid=
[ "$status" = 0 ] || fail "the server ended with $status on SIGTERM"

db="${command[-1]}"
listed="$("${as_service[@]}" "${command[0]}" --list --format csv --db "$db")"
expected='^number,received,Tagare,Date,Adr1,Adr2,Postnr,Ort,Orgnr,Tel,Fax,Kontakt,Dealer,Email,delivery,delivered,attempts,last_error'$'\r''
1,[0-9-]{10}T[0-9:]{8}Z,Åsa & Co,,,,,Łódź,,,,,,kund@exempel\.se,delivered,[0-9-]{10}T[0-9:]{8}Z,1,'$'\r''$'
[[ "$listed" =~ $expected ]] || fail "the listing shows: $listed"
echo "the service's run checks passed"
