#!/usr/bin/env bash
# Sets up and builds, then runs the benchmarks and prints their figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/build/bench/iw_bench" --benchmark_counters_tabular=true
