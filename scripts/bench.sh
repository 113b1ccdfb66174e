#!/usr/bin/env bash
# Sets up and builds, then runs the benchmarks and prints their figures: the
# host's own (Google Benchmark), the page's against the test host (among them
# 10,000 notes pushed and pulled between two test hosts through the sync
# server), the bridge inside the real app on a virtual display, and the sync
# server under load from simulated devices on SQLite and on PostgreSQL (one
# node and two).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/setup.sh"
echo "== host"
"$root/build/bench/iw_bench" --benchmark_counters_tabular=true
echo "== test host"
npm run --silent bench
echo "== app"
"$root/bench/app_bench.sh"
echo "== sync server"
"$root/build/bench/iw_server_load" --backend sqlite
"$root/build/bench/iw_server_load" --backend postgresql
"$root/build/bench/iw_server_load" --backend postgresql --nodes 2
