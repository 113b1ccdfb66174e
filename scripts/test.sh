#!/usr/bin/env bash
# Sets up and builds, then runs every test: the host's tests (with a private
# keyring and a virtual display), the page's tests and the browser tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/setup.sh"

export CI="${CI:-false}"
status=0
step() {
  echo "== $*"
  "$@" || { echo "!! failed: $*"; status=1; }
}
step ctest --test-dir build --output-on-failure --timeout 300 -j "$(nproc)"
step npm run --silent typecheck
step npm test --silent
step npm run --silent e2e
if ((status)); then echo "SOME TESTS FAILED"; else echo "ALL TESTS PASSED"; fi
exit "$status"
