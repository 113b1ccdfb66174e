#!/usr/bin/env bash
# Sets up and builds, then runs the benchmarks and prints their figures: the
# host's own (Google Benchmark), the page's against the test host (which also
# records the store benchmark's statements and replays them alone as the
# floor, and pushes and pulls 10,000 notes between two test hosts through the
# sync server), the same inside the real app on a virtual display, beside the
# floor once more, the durability runs, and the sync server under load from
# simulated devices on SQLite and on PostgreSQL (one node and two).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/setup.sh"
# Figures mean little without the machine and how busy it was.
echo "== machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores, $(free -g | awk '/^Mem:/ {print $2}') GiB; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== host"
"$root/build/bench/iw_bench" --benchmark_counters_tabular=true
echo "== test host"
npm run --silent bench
echo "== app"
"$root/bench/app_bench.sh"
echo "== durability"
"$root/bench/durability_bench.sh"
echo "== sync server"
"$root/build/bench/iw_server_load" --backend sqlite
"$root/build/bench/iw_server_load" --backend postgresql
"$root/build/bench/iw_server_load" --backend postgresql --nodes 2
