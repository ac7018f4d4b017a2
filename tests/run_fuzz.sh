#!/bin/sh
# Runs a fuzz target for a bounded time from its seeds (or committed
# corpus); what it finds new goes to a corpus in the build tree.
# Usage: run_fuzz.sh FUZZER SEEDS CORPUS SECONDS MAX_LEN
set -eu
mkdir -p "$3"
# The run is bounded by wall time. In the idle scheduling class it runs only
# when a core would otherwise be idle: at nice 19 it still took whole time
# slices from the tests beside it, a quarter of two cores. A unit can then
# wait long for a core, so its time-out is wide.
exec chrt --idle 0 "$1" -max_total_time="$4" -timeout=60 -rss_limit_mb=2048 -max_len="$5" \
    -artifact_prefix="$3/../" -print_final_stats=1 "$3" "$2"
