#!/usr/bin/env bash
# The load balancer of docs/server.md as the document gives it, run by Debian's nginx with its configuration in
# a folder of the test's: two registration servers behind it on one PostgreSQL database, the documents'
# addresses 192.0.2.11 and .12 as 127.0.0.11 and .12, port 443 as a free port of 127.0.0.1 with a certificate
# of the test's. While the database is away every registration is answered 503 with Retry-After through nginx,
# once it is back 200, and nginx marks no server down on the way. The servers trust the load balancer as the
# document's settings say (its 192.0.2.10 as 127.0.0.1, where nginx connects from), so that customers from many
# addresses are each their own client, not one client together.
set -euo pipefail
program="$1"
document="$2/docs/server.md"
here="$(dirname "$0")"
. "$here/server-stage.sh"

python3 "$here/document-blocks.py" --matching '^upstream registration_servers' "$stage/blocks" "$document" >/dev/null
[ "$(ls "$stage/blocks" 2>/dev/null | wc -l)" = 1 ] || fail "server.md gives no one nginx example with an upstream"
example="$stage/blocks/$(ls "$stage/blocks")"
python3 "$here/document-blocks.py" --matching '^LISTEN=192\.0\.2\.11:8080' "$stage/settings" "$document" >/dev/null
[ "$(ls "$stage/settings" 2>/dev/null | wc -l)" = 1 ] || fail "server.md gives no one setting of server A"
trusted="$(sed -n 's/^TRUSTED_PROXIES=//p' "$stage/settings/"* | sed 's/192\.0\.2\.10/127.0.0.1/g')"
trusting=()
for proxy in ${trusted//,/ }; do trusting+=(--trusted-proxy "$proxy"); done

postgres_new "$stage/postgres"
postgres_vendor_database
database="host=$postgres_folder port=5432 user=kundregistrering dbname=kundregistrering"

# Starts a server on the address and sets server_port to the port it listens on.
start_server() { # name address
  "$program" --listen "$2:0" --db "$database" "${trusting[@]}" >"$stage/$1.log" 2>&1 &
  pids+=($!)
  wait_listening $! "$stage/$1.log" "server $1 did not start"
}
start_server a 127.0.0.11
port_a=$server_port
start_server b 127.0.0.12
port_b=$server_port
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=registrering.example.se \
  -addext subjectAltName=DNS:registrering.example.se -keyout "$stage/key.pem" -out "$stage/certificate.pem" 2>/dev/null
mkdir -p "$stage/nginx"
{
  printf 'daemon off;\nmaster_process off;\npid %s/nginx.pid;\nerror_log %s/nginx.log warn;\nevents {}\nhttp {\n' \
    "$stage" "$stage"
  printf 'access_log off;\nclient_body_temp_path %s/nginx/body;\nproxy_temp_path %s/nginx/proxy;\n' "$stage" "$stage"
  sed -e "s/192\\.0\\.2\\.11:8080/127.0.0.11:$port_a/" -e "s/192\\.0\\.2\\.12:8080/127.0.0.12:$port_b/" \
      -e "s/listen 443 ssl;/listen 127.0.0.1:$port ssl;/" \
      -e "s|# ssl_certificate .*|ssl_certificate $stage/certificate.pem; ssl_certificate_key $stage/key.pem;|" "$example"
  printf '}\n'
} >"$stage/nginx.conf"
grep -q "127.0.0.1:$port ssl" "$stage/nginx.conf" && grep -q "127.0.0.11:$port_a" "$stage/nginx.conf" &&
  grep -q "127.0.0.12:$port_b" "$stage/nginx.conf" || fail "the example's addresses are not the document's: $(cat "$example")"
nginx -e "$stage/nginx.log" -p "$stage/nginx/" -c "$stage/nginx.conf" &
pids+=($!)

# A registration posted through nginx over https from a customer's address (127.0.0.2 unless given): the status
# and Retry-After, as "503 5".
post() {
  curl -sS --max-time 60 --interface "${2:-127.0.0.2}" --cacert "$stage/certificate.pem" --resolve "registrering.example.se:$port:127.0.0.1" \
    -o /dev/null -D "$stage/headers" -w '%{http_code}' --data "Tagare=$1&Email=kund%40exempel.se" \
    "https://registrering.example.se:$port/Morkel.asp" 2>/dev/null || true
  printf ' %s' "$(sed -n 's/^Retry-After: *\([0-9]*\).*/\1/Ip' "$stage/headers" 2>/dev/null)"
}
answer=
for _ in $(seq 600); do
  answer="$(post first)"
  [ "$answer" != "000 " ] && break
  sleep 0.1
done
[ "$answer" = "200 " ] || fail "the first registration through nginx was answered $answer"

postgres_stop
for i in $(seq 8); do
  answer="$(post away$i)"
  [ "$answer" = "503 5" ] || fail "registration $i while the database is away was answered $answer, not 503 with Retry-After: 5"
done
postgres_start
answer=
for _ in $(seq 1200); do
  answer="$(post back)"
  [ "$answer" = "503 5" ] || break
  sleep 0.1
done
[ "$answer" = "200 " ] || fail "once the database was back a registration was answered $answer"
answer="$(post again)"
[ "$answer" = "200 " ] || fail "the next registration was answered $answer"

# More customers at once than one client's burst on both servers, each from an address of its own.
for i in $(seq 100); do
  answer="$(post "kund$i" "127.0.1.$i")"
  [ "$answer" = "200 " ] || fail "customer $i of 100, from 127.0.1.$i, was answered $answer"
done
grep -q ' 127\.0\.1\.57 ' "$stage/a.log" "$stage/b.log" || fail "the servers did not log the customer's address 127.0.1.57"

if grep -E 'temporarily disabled|no live upstreams' "$stage/nginx.log"; then
  fail "nginx marked a server down"
fi
holders="$("$program" --list --format csv --db "$database" | cut -d, -f3 | tail -n +2)"
stored="$(grep -c '^kund[0-9]*$' <<<"$holders" || true)"
others="$(grep -v '^kund[0-9]*$' <<<"$holders" | sort | tr '\n' ' ')"
[ "$others" = "again back first " ] && [ "$stored" = 100 ] || fail "the database holds: $others and $stored customers"
echo "503 with Retry-After through nginx while the database is away, 200 once it is back, no server marked down;"
echo "100 customers from 100 addresses each counted by their own"
