#!/usr/bin/env bash
# scripts/run-panel: the user's options replace its defaults, the rest are
# passed on as given, and a port already taken is said with the way out.
#   run_panel_test.sh RUN_PANEL LISTENER
# LISTENER is a program that serves on "--port 0" and prints its URL
# (fake_panel_server); keyvane-sim itself is replaced by a stub that prints
# the arguments it got.
set -euo pipefail
run_panel="$1"
listener="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/run-panel-test.XXXXXX")"
listener_pid=""
cleanup() {
    if [[ -n "$listener_pid" ]]; then
        kill "$listener_pid" 2>/dev/null || true
        wait "$listener_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/sim" <<'STUB'
#!/usr/bin/env bash
printf '%s\n' "$*"
STUB
chmod +x "$work/sim"
export KEYVANE_SIM="$work/sim"
export KEYVANE_SDCARD="$work/card.img"
: >"$KEYVANE_SDCARD"  # an existing card is used as it is
failures=0

# A port nothing listens on, for the default.
while :; do
    port=$(( 20000 + (RANDOM % 20000) ))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
done
export KEYVANE_PANEL_PORT="$port"
# The web page's forwarded port, fixed here; the panel goes on slirp's
# network unless a --net is given.
export KEYVANE_WEB_PORT=8080
net="--net slirp --forward tcp:8080:80,udp:0:23,udp:0:9"

expect_args() {
    local name="$1" expected="$2"
    shift 2
    local got
    got="$("$run_panel" "$@" 2>/dev/null)"
    if [[ "$got" != "$expected" ]]; then
        echo "FAIL $name: run-panel $* ran keyvane-sim with"
        echo "     '$got'"
        echo "     expected '$expected'"
        failures=$((failures + 1))
    fi
}

expect_args "defaults" "--speed 1 --sd $KEYVANE_SDCARD --panel-ui $port $net"
expect_args "other options pass" "--speed 1 --sd $KEYVANE_SDCARD --panel-ui $port $net --mac 02-00-00-12-34-56" \
    --mac 02-00-00-12-34-56
expect_args "speed replaced" "--sd $KEYVANE_SDCARD --panel-ui $port $net --speed 10" --speed 10
expect_args "speed= replaced" "--sd $KEYVANE_SDCARD --panel-ui $port $net --speed=max" --speed=max
expect_args "card replaced" "--speed 1 --panel-ui $port $net --sd /elsewhere.img" --sd /elsewhere.img
expect_args "port replaced" "--speed 1 --sd $KEYVANE_SDCARD $net --panel-ui 0" --panel-ui 0
expect_args "all replaced" "$net --panel-ui 0 --sd x.img --speed 2" --panel-ui 0 --sd x.img --speed 2
expect_args "net replaced" "--speed 1 --sd $KEYVANE_SDCARD --panel-ui $port --net none" --net none
# An option of another name that starts alike is not the same option.
expect_args "sd-type is not sd" "--speed 1 --sd $KEYVANE_SDCARD --panel-ui $port $net --sd-type sdsc" --sd-type sdsc

# The default port taken by another server.
"$listener" --port 0 >"$work/listener.out" 2>&1 &
listener_pid=$!
for _ in $(seq 100); do
    grep -q 'http://' "$work/listener.out" && break
    sleep 0.05
done
taken="$(grep -o '127.0.0.1:[0-9]*' "$work/listener.out" | head -1 | cut -d: -f2)"
if [[ -z "$taken" ]]; then
    echo "FAIL the listener did not start: $(cat "$work/listener.out")"
    exit 1
fi
status=0
message="$(KEYVANE_PANEL_PORT="$taken" "$run_panel" 2>&1)" || status=$?
if [[ "$status" -ne 1 || "$message" != *"port $taken"*"taken"* || "$message" != *'RUN_ARGS="--panel-ui'* ]]; then
    echo "FAIL taken port: status $status, message:"
    echo "$message"
    failures=$((failures + 1))
fi
# Named by the user, the taken port is keyvane-sim's to report.
expect_args "taken port given" "--speed 1 --sd $KEYVANE_SDCARD $net --panel-ui $taken" --panel-ui "$taken"

if [[ "$failures" -ne 0 ]]; then
    exit 1
fi
echo "run-panel: all cases passed"
