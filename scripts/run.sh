#!/usr/bin/env bash
# Sets up and builds, then starts Inkwarden.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
exec "$root/build/bin/inkwarden"
