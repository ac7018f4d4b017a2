#!/usr/bin/env bash
# Requests per second and median latency of the panel's web server through
# slirp's forwarded port, measured by ab: the public logo and the page
# behind the login, one client at a time and five at once. The panel runs
# at the wall clock's pace, as a peer on the host sees it.
#
#   bench/web/web_bench.sh [BUILD_DIR]      BUILD_DIR defaults to build/host
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$here/build/host}"
sim="$build/sim/keyvane-sim"
for tool in ab curl mtype; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "web_bench: $tool is missing (Debian packages apache2-utils, curl, mtools)" >&2
        exit 1
    fi
done

dir="$(mktemp -d)"
pid=""
cleanup() {
    if [[ -n "$pid" ]]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT

"$here/scripts/make-sdcard" "$dir/card.img" 2>/dev/null
password="$(MTOOLS_SKIP_CHECK=1 mtype -i "$dir/card.img" ::/admin.txt | head -n 1)"

port=""
for p in $(seq 18080 18279); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
        port="$p"
        break
    fi
done
[[ -n "$port" ]] || { echo "web_bench: no free loopback port" >&2; exit 1; }
base="http://127.0.0.1:$port"

"$sim" --speed 1 --serial none --net slirp --forward "tcp:$port:80" --sd "$dir/card.img" \
    --run-for 600s >"$dir/sim.log" 2>&1 &
pid=$!
for _ in $(seq 1 120); do
    curl -s -o /dev/null --max-time 1 "$base/morvith_logo.gif" && break
    sleep 0.25
done

# ab's figures: requests per second, median time per request (ms), failures.
measure() {
    local concurrency="$1"
    shift
    ab -r -n 400 -c "$concurrency" "$@" 2>/dev/null | awk '
        /^Requests per second:/ { rate = $4 }
        /^Failed requests:/     { failed = $3 }
        /^ +50%/                { median = $2 }
        END { printf "%10.1f %10s %8s", rate, median, failed }'
}

printf "%-28s %10s %10s %8s\n" "request (clients)" "req/s" "median ms" "failed"
for c in 1 5; do
    printf "%-28s %s\n" "logo ($c)" "$(measure "$c" "$base/morvith_logo.gif")"
    printf "%-28s %s\n" "page, logged in ($c)" "$(measure "$c" -A "admin:$password" "$base/index.html")"
done
