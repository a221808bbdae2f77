# Sourced by the tests that need a PostgreSQL server of their own: a fresh cluster of the installed PostgreSQL
# 15 in a folder of the test's, listening only on a Unix socket there, every local connection trusted. As root
# it runs as the user `postgres` (PostgreSQL refuses root). PGHOST and PGPORT name it to libpq's programs;
# `as_postgres COMMAND…` runs a command as its superuser. postgres_cleanup ends it (for the test's EXIT trap).
postgres_programs=/usr/lib/postgresql/15/bin
postgres_folder=

as_postgres() {
  if [ "$(id -u)" = 0 ]; then
    runuser -u postgres -- "$@"
  else
    PGUSER=postgres "$@"
  fi
}

postgres_new() {
  postgres_folder="$1"
  mkdir -p "$postgres_folder"
  [ "$(id -u)" = 0 ] && chown postgres: "$postgres_folder"
  as_postgres "$postgres_programs/initdb" --pgdata="$postgres_folder/data" --username=postgres --auth=trust \
    --encoding=UTF8 --locale=C --no-sync --no-instructions >"$postgres_folder/initdb.log" 2>&1 ||
    { cat "$postgres_folder/initdb.log" >&2; return 1; }
  printf "listen_addresses = ''\nunix_socket_directories = '%s'\nport = 5432\nfsync = off\n" "$postgres_folder" \
    >>"$postgres_folder/data/postgresql.conf"
  export PGHOST="$postgres_folder" PGPORT=5432
  postgres_start
}

postgres_start() {
  as_postgres "$postgres_programs/pg_ctl" --pgdata="$postgres_folder/data" --log="$postgres_folder/postgres.log" \
    --wait --timeout=300 start >/dev/null || { cat "$postgres_folder/postgres.log" >&2; return 1; }
}

# A fast shutdown: sessions are ended, what was committed stays.
postgres_stop() {
  as_postgres "$postgres_programs/pg_ctl" --pgdata="$postgres_folder/data" --mode=fast --wait --timeout=300 stop >/dev/null
}

postgres_cleanup() {
  [ -n "$postgres_folder" ] && [ -f "$postgres_folder/data/postmaster.pid" ] &&
    as_postgres "$postgres_programs/pg_ctl" --pgdata="$postgres_folder/data" --mode=immediate stop >/dev/null 2>&1
  true
}

# The role and database the documents name, owned by that role.
postgres_vendor_database() {
  as_postgres createuser kundregistrering && as_postgres createdb --owner=kundregistrering kundregistrering
}

# The socket folder as a postgresql:// URI's host, percent-encoded.
postgres_uri_host() {
  python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe="") + ":5432")' "$postgres_folder"
}
