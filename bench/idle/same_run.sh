#!/usr/bin/env bash
# Whether two builds of keyvane-sim run the panel the same: a scripted run
# of taps and a touch (control protocol) and a plain 60 s run, their
# serial logs and screenshots compared byte for byte. A speed-up of
# the simulator must leave both unchanged.
#
#   bench/idle/same_run.sh OLD/keyvane-sim NEW/keyvane-sim
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 OLD_SIM NEW_SIM" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

script() {
    cat <<JSON
{"cmd":"run","ms":3000}
{"cmd":"tap","x":60,"y":100}
{"cmd":"run","ms":500}
{"cmd":"tap","x":160,"y":100}
{"cmd":"run","ms":500}
{"cmd":"tap","x":260,"y":160}
{"cmd":"run","ms":500}
{"cmd":"touch","x":100,"y":200}
{"cmd":"run","ms":300}
{"cmd":"release"}
{"cmd":"run","ms":300}
{"cmd":"screenshot","path":"$1-keypad.png"}
{"cmd":"run","ms":20000}
{"cmd":"screenshot","path":"$1-idle.png"}
{"cmd":"quit"}
JSON
}

status=0
for which in old new; do
    sim=$1
    [ "$which" = new ] && sim=$2
    script "$work/$which-taps" |
        "$sim" --speed max --control stdio --serial "file:$work/$which-taps.log" >"$work/$which-taps.ctl"
    "$sim" --speed max --run-for 60s --screenshot "$work/$which-60s.png" --serial "file:$work/$which-60s.log"
done
for f in taps.log taps-keypad.png taps-idle.png 60s.log 60s.png; do
    if cmp -s "$work/old-$f" "$work/new-$f"; then
        echo "same $f"
    else
        echo "DIFFERENT $f"
        status=1
    fi
done
exit $status
