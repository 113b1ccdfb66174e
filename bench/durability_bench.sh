#!/usr/bin/env bash
# The long forms of the durability tests, which CI runs short: 1,000 kills of
# a writing process, and a power loss at many random moments of the store's
# long run (a new seed each time unless IW_POWER_LOSS_SEED is set; a failure
# names its seed). Prints their figures; any lost or damaged write fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tests="$root/build/tests"
[[ -x $tests/iw_store_power_loss_tests ]] || { echo "durability_bench: build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export IW_STORE_TRACE_DIR="$work/traces"
export IW_KILL_ROUNDS="${IW_KILL_ROUNDS:-1000}"
export IW_POWER_LOSS_SAMPLES="${IW_POWER_LOSS_SAMPLES:-1000}"
export IW_POWER_LOSS_SEED="${IW_POWER_LOSS_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}"

# Shows the figure lines of a test run, or everything when it failed.
run() {
  local log="$work/log"
  if "$@" >"$log" 2>&1; then
    grep -E '^\[ (durable|store|blobs|seed) ' "$log" || true
  else
    cat "$log"
    echo "durability_bench: failed: $*" >&2
    return 1
  fi
}

(cd "$root" && run npx vitest run --config tests/durability/vitest.trace.config.ts)
run "$tests/iw_core_tests" --gtest_filter='Durability.*'
run "$tests/iw_store_power_loss_tests"
run "$tests/iw_power_loss_tests"
