#!/usr/bin/env bash
# The backend scaled out on loopback: N vantorel-server processes behind HAProxy, on one
# PostgreSQL (a throwaway cluster) through PgBouncer.
#   scripts/scale-out.sh start DIR [N]   starts the set (N servers, 2 by default); prints
#                                        the base-address pattern http://127.0.0.1:P/{0}
#   scripts/scale-out.sh stop DIR        stops everything it started and removes DIR
# Environment: VANTOREL_SERVER (the server binary, default build/release/bin/vantorel-server),
# VANTOREL_SCALE_CONFIG (the servers' configuration, default server/config/default.json;
# the script turns trustForwardedFor on: HAProxy appends the client's address).
# DIR/servers lists "pid port" per server, DIR/url the pattern; logs are in DIR.
#
# PgBouncer runs in session pooling: the server prepares its statements once per
# connection, which is session state that transaction pooling would hand to other clients.
# Everything else the servers share (sessions, rate windows, idempotency records) is in
# the database, so any server can answer any request.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
usage() { echo "usage: $0 start DIR [N] | stop DIR" >&2; exit 2; }
[ $# -ge 2 ] || usage
cmd=$1 dir=$2

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
as_postgres() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
wait_for() { # FILE SECONDS
  for _ in $(seq 1 $(( $2 * 10 ))); do [ -s "$1" ] && return 0; sleep 0.1; done
  return 1
}

stop_all() {
  [ -d "$dir" ] || return 0
  if [ -s "$dir/haproxy.pid" ]; then kill "$(cat "$dir/haproxy.pid")" 2>/dev/null || true; fi
  if [ -f "$dir/servers" ]; then
    while read -r pid _; do kill -TERM "$pid" 2>/dev/null || true; done < "$dir/servers"
    while read -r pid _; do
      for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -KILL "$pid" 2>/dev/null || true
    done < "$dir/servers"
  fi
  if [ -s "$dir/pgbouncer.pid" ]; then
    pid=$(cat "$dir/pgbouncer.pid")
    kill -INT "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  "$here/pg-test-cluster.sh" stop "$dir/pg" >/dev/null 2>&1 || true
  rm -rf "$dir"
}

case "$cmd" in
start)
  n=${3:-2}
  [[ "$n" =~ ^[1-9][0-9]?$ ]] || usage
  for tool in haproxy pgbouncer; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || {
      echo "scale-out: $tool is not installed (scripts/install-deps.sh installs it)" >&2; exit 3; }
  done
  server=${VANTOREL_SERVER:-$root/build/release/bin/vantorel-server}
  [ -x "$server" ] || { echo "scale-out: no server binary at $server (build it first)" >&2; exit 3; }
  config=${VANTOREL_SCALE_CONFIG:-$root/server/config/default.json}
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  trap 'stop_all; exit 1' ERR INT TERM

  pg_url=$("$here/pg-test-cluster.sh" start "$dir/pg")
  pg_port=$(cat "$dir/pg/port")

  bouncer_port=$(free_port)
  mkdir -p "$dir/bouncer"
  printf '"game" ""\n' > "$dir/bouncer/userlist.txt"
  cat > "$dir/bouncer/pgbouncer.ini" <<EOF
[databases]
vantorel = host=127.0.0.1 port=$pg_port dbname=vantorel user=game

[pgbouncer]
listen_addr = 127.0.0.1
listen_port = $bouncer_port
unix_socket_dir =
auth_type = trust
auth_file = $dir/bouncer/userlist.txt
pool_mode = session
max_client_conn = 2000
default_pool_size = 250
ignore_startup_parameters = extra_float_digits
logfile = $dir/bouncer/pgbouncer.log
pidfile = $dir/bouncer/pgbouncer.pid
EOF
  if [ "$(id -u)" -eq 0 ]; then chown -R postgres:postgres "$dir/bouncer"; fi
  as_postgres pgbouncer -d -q "$dir/bouncer/pgbouncer.ini"
  wait_for "$dir/bouncer/pgbouncer.pid" 10 || { echo "scale-out: pgbouncer did not start, see $dir/bouncer/pgbouncer.log" >&2; false; }
  cp "$dir/bouncer/pgbouncer.pid" "$dir/pgbouncer.pid"
  db_url="postgresql://game@127.0.0.1:$bouncer_port/vantorel"

  python3 - "$config" "$dir/server.json" <<'EOF'
import json, os, sys
src, out = sys.argv[1], sys.argv[2]
cfg = json.load(open(src))
cfg["trustForwardedFor"] = True
base = os.path.dirname(os.path.abspath(src))
ver = cfg.get("versioning", {})
if ver.get("manifest") and not os.path.isabs(ver["manifest"]):
    ver["manifest"] = os.path.join(base, ver["manifest"])
json.dump(cfg, open(out, "w"), indent=2)
EOF

  : > "$dir/servers"
  for i in $(seq 1 "$n"); do
    "$server" --port 0 --db "$db_url" --config "$dir/server.json" --port-file "$dir/server$i.port" \
      > "$dir/server$i.out" 2> "$dir/server$i.log" < /dev/null &
    pid=$!
    wait_for "$dir/server$i.port" 30 || { echo "scale-out: server $i did not start, see $dir/server$i.log" >&2; false; }
    echo "$pid $(cat "$dir/server$i.port")" >> "$dir/servers"
  done

  proxy_port=$(free_port)
  {
    cat <<EOF
global
  maxconn 8192
  pidfile $dir/haproxy.pid

defaults
  mode http
  timeout connect 2s
  timeout client 30s
  timeout server 30s
  option http-keep-alive
  option forwardfor
  retries 2
  option redispatch

listen vantorel
  bind 127.0.0.1:$proxy_port
  balance roundrobin
  option httpchk GET /health
  http-check expect status 200
EOF
    i=0
    while read -r _ port; do
      i=$((i + 1))
      echo "  server s$i 127.0.0.1:$port check inter 500ms fall 1 rise 2"
    done < "$dir/servers"
  } > "$dir/haproxy.cfg"
  haproxy -D -f "$dir/haproxy.cfg" > "$dir/haproxy.log" 2>&1 < /dev/null
  wait_for "$dir/haproxy.pid" 10 || { echo "scale-out: haproxy did not start, see $dir/haproxy.log" >&2; false; }
  for _ in $(seq 1 100); do
    python3 -c 'import sys,urllib.request; urllib.request.urlopen("http://127.0.0.1:%s/health" % sys.argv[1], timeout=2)' \
      "$proxy_port" 2>/dev/null && break
    sleep 0.1
  done
  trap - ERR INT TERM
  echo "http://127.0.0.1:$proxy_port/{0}" | tee "$dir/url"
  ;;
stop)
  stop_all
  ;;
*) usage ;;
esac
