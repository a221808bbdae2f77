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
