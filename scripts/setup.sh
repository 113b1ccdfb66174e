#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks, then builds everything into
# build/. Safe to run again: it only installs what is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libwebkitgtk-6.0-dev libgtk-4-dev libsecret-1-dev
  libcurl4-openssl-dev nlohmann-json3-dev libbrotli-dev libssl-dev libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nodejs npm
  gnome-keyring libsecret-tools dbus-daemon dbus-x11
  librsvg2-bin desktop-file-utils appstream file curl x11-utils openssl
  xvfb xauth imagemagick xdotool libx11-dev hunspell-en-us
  fonts-cantarell fonts-inter
  chromium
  libboost1.81-dev libsqlite3-dev liboath-dev libpqxx-dev libpq-dev
  postgresql-15
)

missing=()
for p in "${packages[@]}"; do
  # Node may come from elsewhere than Debian; a working one is enough.
  if [[ $p == nodejs || $p == npm ]] && command -v "${p/nodejs/node}" >/dev/null; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

node_major=$(node -p 'process.versions.node.split(".")[0]')
if ((node_major < 20)); then
  echo "setup: Node.js 20 or newer is needed for the page build (found $(node --version))" >&2
  exit 1
fi

if [[ ! -d node_modules ]] || [[ package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --ignore-scripts --no-audit --no-fund
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
