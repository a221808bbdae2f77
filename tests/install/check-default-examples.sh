#!/usr/bin/env bash
# Every example of /etc/default/kundregistrering-server the documents give, and the packaged file itself with
# each of its commented examples taken in, read as systemd reads the unit's EnvironmentFile=: by systemd's own
# reader of environment files (its environment.d generator, which parses such a file exactly as
# EnvironmentFile= does, and runs without a booted systemd). Each must give the values the server expects: an
# address to listen on, a delivery command the package holds, a database the server reaches; and the server
# must start with them, run as the unit runs it, and answer a registration with the reply they set.
set -euo pipefail
packages="$1"
source="$2"
stage="$(mktemp -d)"
server_pid=
here="$(dirname "$0")"
. "$here/postgres-cluster.sh"
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; postgres_cleanup; rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
chmod 755 "$stage"
root="$stage/root"
dpkg-deb -x "$packages"/kundregistrering-server_*.deb "$root"
unit="$root/lib/systemd/system/kundregistrering-server.service"
packaged="$root/etc/default/kundregistrering-server"
generator=/usr/lib/systemd/user-environment-generators/30-systemd-environment-d-generator
[ -x "$generator" ] || fail "no $generator (Debian's systemd package) to read environment files with"

# The examples: the packaged file; it with each commented setting taken in; every block or code span of the
# documents that sets the service's settings (a bare placeholder such as DELIVER=COMMAND is no example).
examples="$stage/examples"
mkdir -p "$examples"
cp "$packaged" "$examples/000-packaged"
grep -n '^#\(LISTEN\|REPLY\|DELIVER\|DATABASE\)=' "$packaged" | while IFS=: read -r line _; do
  sed "${line}s/^#//" "$packaged" >"$examples/000-packaged-line-$line"
done
python3 "$here/document-blocks.py" --spans --matching '^(LISTEN|REPLY|DELIVER|DATABASE)=' "$examples" \
  "$source"/README.md "$source"/docs/*.md >/dev/null
for example in "$examples"/*; do
  if grep -Eqx '[A-Z]+=[A-Z]+' "$example"; then rm "$example"; fi
done
[ "$(ls "$examples" | grep -vc packaged)" -ge 5 ] || fail "the documents give fewer examples than they did: $(ls "$examples")"

default_reply='Tack! Licensnyckeln skickas till {email}.'
setting() { sed -n "s/^$1=//p" "$unit"; }
# The settings an example sets, without its comments.
settings_of() { grep -E '^(LISTEN|REPLY|DELIVER|DATABASE)=' "$1" | tr '\n' ' '; }
default_database="$(setting Environment | sed -n 's/^DATABASE=//p')"
# The settings the unit's command line takes, ${NAME} each.
read -ra unit_settings <<<"$(setting ExecStart | grep -o '\${[A-Z_]*}' | tr -d '${}' | tr '\n' ' ')"

# The example as a vendor puts it into the packaged file, in place of the lines it sets, read as systemd reads
# it after the unit's own Environment=: the values printed by systemd's generator and read back with shell
# quoting, one NAME=VALUE a line. The generator skips an empty assignment (NAME=) that EnvironmentFile= reads as
# empty; either leaves ${NAME} empty in ExecStart, so empty ones are left out for it.
read_by_systemd() {
  local config="$stage/config/environment.d" names
  rm -rf "$stage/config"
  mkdir -p "$config"
  names="$(sed -n 's/^\([A-Z_]*\)=.*/\1/p' "$1" | paste -sd'|')"
  {
    echo "DATABASE=$default_database"
    if [ "$(basename "$1")" = 000-packaged ] || [[ "$(basename "$1")" == 000-packaged-line-* ]]; then
      cat "$1"
    else
      grep -Ev "^($names)=" "$packaged"
      cat "$1"
    fi
  } | grep -Ev '^[A-Z_]+=$' >"$config/50-kundregistrering.conf"
  env -i HOME=/nonexistent XDG_CONFIG_HOME="$stage/config" "$generator" |
    python3 -c 'import shlex, sys
for line in sys.stdin:
    words = shlex.split(line)
    if len(words) == 1 and words[0].split("=")[0] in sys.argv[1:]:
        print(words[0].replace("\n", "\\n"))' "${unit_settings[@]}"
}

# A documented PostgreSQL database, on this test's own cluster, made when first needed: the host names the
# cluster's socket instead, everything else stays as written.
cluster_ready() {
  if [ -z "$postgres_folder" ]; then
    postgres_new "$stage/postgres"
    postgres_vendor_database
  fi
}
on_test_cluster() {
  local host
  host="$(postgres_uri_host)"
  # The standby's example names two database machines; both are the test's cluster here.
  sed -e "s|@db\.example\.se/|@$host/|" -e "s|@db1\.example\.se,db2\.example\.se/|@$host,$host/|" \
    -e "s|host=/run/postgresql|host=$postgres_folder port=5432|" <<<"$1"
}

state="$root/var/lib/$(setting StateDirectory)"
mkdir -p "$state"
chown nobody:nogroup "$state"
chmod "$(setting StateDirectoryMode)" "$state"
as_service=(setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all env -i PATH=/usr/bin:/bin)
read -ra exec_start <<<"$(setting ExecStart)"

for example in "$examples"/*; do
  name="$(basename "$example")"
  # systemd's generator expands $NAME in a value, EnvironmentFile= does not: without one they read alike.
  grep -q '\$' "$example" && fail "$name: a \$ in an example, which the two readers of systemd read apart"
  for setting_name in "${unit_settings[@]}"; do printf -v "$setting_name" '%s' ''; done
  values="$(read_by_systemd "$example")"
  while IFS= read -r line; do
    [ -n "$line" ] && printf -v "${line%%=*}" '%s' "${line#*=}"
  done <<<"$values"

  [[ "$LISTEN" =~ ^[0-9.]+:[0-9]+$|^\[[0-9a-f:]+\]:[0-9]+$ ]] || fail "$name: LISTEN is \"$LISTEN\", no address and port"
  if [ -n "$DELIVER" ]; then
    eval "set -- $DELIVER"
    [ -x "$root$1" ] && [ -f "$root$1" ] || fail "$name: DELIVER runs $1, which the package does not install"
  fi
  case "$DATABASE" in
    /var/lib/*) DATABASE="$root$DATABASE" ;;
    postgres*://* | *=*)
      cluster_ready
      DATABASE="$(on_test_cluster "$DATABASE")"
      ;;
    *) fail "$name: DATABASE is \"$DATABASE\", neither the state directory's file nor PostgreSQL" ;;
  esac

  # The unit's command line, each ${NAME} one word as systemd makes it; the address this machine's loopback
  # on a free port, whatever follows it in the value kept.
  listen="$(sed -E 's/^(\[[0-9a-f:]+\]|[0-9.]+):[0-9]+/127.0.0.1:0/' <<<"$LISTEN")"
  command=()
  for word in "${exec_start[@]}"; do
    word="${word//'${LISTEN}'/"$listen"}"
    for setting_name in "${unit_settings[@]}"; do
      word="${word//"\${$setting_name}"/"${!setting_name}"}"
    done
    case "$word" in /usr/*) word="$root$word" ;; esac
    command+=("$word")
  done
  (umask 0077 && exec "${as_service[@]}" "${command[@]}") >"$stage/log" 2>&1 &
  server_pid=$!
  port=
  for _ in $(seq 600); do
    port="$(sed -n 's|^registration-server: listening on http://127\.0\.0\.1:\([0-9]*\)/Morkel\.asp.*|\1|p' "$stage/log")"
    [ -n "$port" ] && break
    kill -0 "$server_pid" 2>/dev/null || fail "$name: the server does not start with $(settings_of "$example"):"$'\n'"$(cat "$stage/log")"
    sleep 0.1
  done
  [ -n "$port" ] || fail "$name: the server did not say where it listens: $(cat "$stage/log")"
  reply="$(curl -sS --max-time 60 --data 'Tagare=%C5sa+AB&Email=kund%40exempel.se' "http://127.0.0.1:$port/Morkel.asp" |
    iconv -f windows-1252 -t utf-8)"
  expected="${REPLY:-$default_reply}"
  [ "$reply" = "${expected//'{email}'/kund@exempel.se}" ] || fail "$name: the server replied \"$reply\" to $(settings_of "$example")"
  kill -TERM "$server_pid"
  wait "$server_pid" || fail "$name: the server did not end cleanly: $(cat "$stage/log")"
  server_pid=
  echo "$name: $(settings_of "$example" | cut -c1-100)"
done
echo "every /etc/default example gives the server what it expects"
