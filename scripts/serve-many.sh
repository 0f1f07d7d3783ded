#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs several map service instances behind nginx, which balances the load and
# caches pages and pictures, all on loopback ports. nginx runs with its own
# configuration, cache and logs in a temporary folder, never the system's.
#
# Usage: scripts/serve-many.sh [--instances N] [--port PORT] [--mapserver BIN] [--data DIR]
#   --instances N   map service processes (default 2)
#   --port PORT     nginx's port on 127.0.0.1 (default 8090, 0 for a free one)
#   --mapserver BIN the service binary (default build/server/mapserver)
#   --data DIR      the prepared map's folder (default build/share/mapserver)
# Prints "serving on 127.0.0.1:PORT" and "instance 127.0.0.1:PORT pid PID" lines once
# everything listens, then runs until SIGINT or SIGTERM, and stops it all.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
instances=2
port=8090
mapserver="$root/build/server/mapserver"
data="$root/build/share/mapserver"
while (($#)); do
    case "$1" in
    --instances) instances=$2 ;;
    --port) port=$2 ;;
    --mapserver) mapserver=$2 ;;
    --data) data=$2 ;;
    *) echo "usage: $0 [--instances N] [--port PORT] [--mapserver BIN] [--data DIR]" >&2; exit 2 ;;
    esac
    shift 2
done
[[ -x "$mapserver" ]] || { echo "no map service binary at $mapserver: build the mapserver target" >&2; exit 1; }
command -v nginx >/dev/null || [[ -x /usr/sbin/nginx ]] || { echo "nginx is not installed" >&2; exit 1; }
nginx=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d "${TMPDIR:-/tmp}/mapserver-many.XXXXXX")
pids=()
stop() {
    trap - EXIT INT TERM
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap stop EXIT
trap 'exit 0' INT TERM

# Each instance on a free port; "listening on ADDR:PORT" says which.
instance_ports=()
for i in $(seq "$instances"); do
    # nginx reaches each instance on a Unix socket of its own, where alone the
    # instance believes X-Real-IP; the TCP port is for direct clients.
    "$mapserver" --port 0 --data "$data" --proxy-socket "$work/instance$i.sock" \
        >"$work/instance$i.out" 2>"$work/instance$i.log" &
    pids+=($!)
done
for i in $(seq "$instances"); do
    found=""
    for _ in $(seq 1200); do
        found=$(sed -n 's/^listening on [0-9.]*:\([0-9]*\)$/\1/p' "$work/instance$i.out")
        [[ -n "$found" ]] && break
        kill -0 "${pids[$((i - 1))]}" 2>/dev/null || { cat "$work/instance$i.log" >&2; exit 1; }
        sleep 0.1
    done
    [[ -n "$found" ]] || { echo "instance $i did not start" >&2; exit 1; }
    instance_ports+=("$found")
done

if [[ "$port" == 0 ]]; then
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
fi
upstreams=""
for i in $(seq "$instances"); do
    # Half an instance's connections at most: once every instance is at max_conns
    # nginx answers 502 instead of asking, so it stays well above the clients'
    # count, and an instance answers 503 for what it cannot draw.
    # max_fails=0: a 503 is a healthy instance saying it is busy, never a reason
    # to take it out of the rotation (with every instance out, nginx would answer
    # 502 to everything); a dead one is still passed over on each connect error.
    upstreams+="        server unix:$work/instance$i.sock max_conns=256 max_fails=0;"$'\n'
done
user_line=""
[[ $(id -u) == 0 ]] && user_line="user root;"
mkdir -p "$work/cache" "$work/temp"
cat >"$work/nginx.conf" <<EOF
$user_line
daemon off;
worker_processes 2;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 1024; }
http {
    default_type application/octet-stream;
    log_format cached '\$remote_addr [\$time_iso8601] "\$request" \$status \$body_bytes_sent \$upstream_cache_status \$request_time';
    access_log $work/access.log cached;
    client_body_temp_path $work/temp/body;
    proxy_temp_path $work/temp/proxy;
    fastcgi_temp_path $work/temp/fastcgi;
    uwsgi_temp_path $work/temp/uwsgi;
    scgi_temp_path $work/temp/scgi;
    # Answers carry Cache-Control and ETag: nginx keeps them and revalidates by tag.
    proxy_cache_path $work/cache levels=1:2 keys_zone=maps:16m max_size=512m inactive=1d use_temp_path=off;

    upstream mapservers {
        least_conn;
$upstreams        keepalive 32;
    }
    server {
        listen 127.0.0.1:$port;
        location / {
            proxy_pass http://mapservers;
            proxy_http_version 1.1;
            proxy_set_header Connection "";
            proxy_set_header X-Real-IP \$remote_addr;
            proxy_cache maps;
            proxy_cache_key \$uri\$is_args\$args;
            proxy_cache_lock on;
            proxy_cache_revalidate on;
            # A busy instance answers 503 at once: another one may have room. Each is
            # asked once; when all are busy the last 503 goes out, Retry-After and all.
            proxy_next_upstream error timeout http_503;
            proxy_next_upstream_tries $instances;
            add_header X-Cache-Status \$upstream_cache_status always;
        }
    }
}
EOF
"$nginx" -p "$work" -e "$work/error.log" -c "$work/nginx.conf" &
pids+=($!)
for _ in $(seq 100); do
    if python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1).close()" 2>/dev/null; then
        echo "serving on 127.0.0.1:$port"
        for i in "${!instance_ports[@]}"; do echo "instance 127.0.0.1:${instance_ports[$i]} pid ${pids[$i]}"; done
        echo "nginx access log: $work/access.log"
        wait
        exit 0
    fi
    kill -0 "${pids[-1]}" 2>/dev/null || { cat "$work/error.log" >&2; exit 1; }
    sleep 0.1
done
echo "nginx did not start" >&2
exit 1
