#!/bin/sh
# Runs the FAT kit's fuzz target for a bounded time from the seeds.
# Usage: run_fuzz.sh FUZZER SEEDS CORPUS SECONDS
set -eu
mkdir -p "$3"
# The run is bounded by wall time. At the lowest priority it takes the cores
# the rest of the suite leaves idle, not the ones it is waiting for.
exec nice -n 19 "$1" -max_total_time="$4" -timeout=10 -rss_limit_mb=2048 -max_len=400000 \
    -artifact_prefix="$3/../" -print_final_stats=1 "$3" "$2"
