# Sourced by the checks that run servers beside a PostgreSQL of their own: a stage folder, the servers' pids,
# everything ended and removed on exit, and fail(), which shows the tail of each log in the stage.
stage="$(mktemp -d)"
pids=()
. "$(dirname "${BASH_SOURCE[0]}")/postgres-cluster.sh"
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done; postgres_cleanup; rm -rf "$stage"' EXIT
fail() {
  echo "FAIL: $*" >&2
  for log in "$stage"/*.log; do echo "--- $log" >&2; tail -20 "$log" >&2; done
  exit 1
}
chmod 755 "$stage"
# Waits up to 60 s for the server PID, writing LOG, to say where it listens, and sets server_port to that port;
# fails with WHY when the server ends first or says nothing.
wait_listening() { # pid log why
  server_port=
  for _ in $(seq 600); do
    server_port="$(sed -n 's|^registration-server: listening on http://[0-9.]*:\([0-9]*\)/Morkel\.asp.*|\1|p' "$2")"
    [ -n "$server_port" ] && return
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  fail "$3"
}
