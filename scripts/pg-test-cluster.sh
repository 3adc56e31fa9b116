#!/usr/bin/env bash
# A throwaway PostgreSQL cluster on a loopback port, for tests and benchmarks.
#   scripts/pg-test-cluster.sh start DIR [PORT]   prints the URL of database "vantorel"
#   scripts/pg-test-cluster.sh stop DIR           stops the cluster and removes DIR
# As root, the cluster runs as the postgres user (the server refuses to run as root).
# The server tests start their own cluster the same way; this script is for CI and the
# benchmark when a cluster should outlive one program.
set -euo pipefail

usage() { echo "usage: $0 start DIR [PORT] | stop DIR" >&2; exit 2; }
[ $# -ge 2 ] || usage
cmd=$1 dir=$2

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "pg-test-cluster: PostgreSQL server binaries not found (apt-get install postgresql)" >&2
  exit 3
fi
as_owner() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }

case "$cmd" in
start)
  port=${3:-}
  if [ -z "$port" ]; then
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  fi
  mkdir -p "$dir"
  if [ "$(id -u)" -eq 0 ]; then chown postgres:postgres "$dir"; fi
  as_owner "$bin/initdb" -D "$dir/data" -A trust -U game --no-sync -E UTF8 > "$dir/initdb.log" 2>&1 \
    || { echo "pg-test-cluster: initdb failed, see $dir/initdb.log" >&2; exit 1; }
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$dir -c max_connections=300" start > /dev/null \
    || { echo "pg-test-cluster: start failed, see $dir/server.log" >&2; exit 1; }
  as_owner "$bin/psql" -h 127.0.0.1 -p "$port" -U game -d postgres -q -c "CREATE DATABASE vantorel" > /dev/null
  echo "$port" > "$dir/port"
  echo "postgresql://game@127.0.0.1:$port/vantorel"
  ;;
stop)
  if [ -d "$dir/data" ]; then as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop > /dev/null 2>&1 || true; fi
  rm -rf "$dir"
  ;;
*) usage ;;
esac
