#!/usr/bin/env bash
# The app follows the desktop's colour scheme through the settings portal,
# live: it opens dark when the portal says dark, and the window (the menu bar
# and the page's prefers-color-scheme) turns light when the portal announces
# the change, without a restart.
#
#   color_scheme_test.sh INKWARDEN FAKE_PORTAL ARTIFACT_DIR
#
# Screenshots land in ARTIFACT_DIR/app/portal-dark.png and portal-light.png.
# Exits 77 (skipped) only when Xvfb is not installed.
set -euo pipefail

if [[ $# -ne 3 ]]; then
  echo "usage: color_scheme_test.sh INKWARDEN FAKE_PORTAL ARTIFACT_DIR" >&2
  exit 2
fi
app=$1
portal=$2
artifacts=$3
for tool in xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "color-scheme: FAILED: $tool is not installed" >&2; exit 1; }
done
source "$(dirname "$0")/virtual_desktop.sh" color-scheme "$0" "$@"
source "$(dirname "$0")/window_style.sh"

export INKWARDEN_DATA_DIR=$work/data
export INKWARDEN_KEYCHAIN_SERVICE=com.inkwarden.color-scheme-test
mkdir -p "$artifacts/app"

"$portal" dark >"$work/portal.out" 2>"$work/portal.log" &
stopped_pids+=("$!")
portal_pid=$!
wait_for 10 grep -qx ready "$work/portal.out" || { cat "$work/portal.log" >&2; fail "the stand-in portal did not start"; }

"$app" >"$work/app.log" 2>&1 &
app_pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Inkwarden$' 2>/dev/null | head -n 1) || true
[[ -n $window ]] || fail "the window did not become visible"

# shot STYLE: screenshots until the window shows STYLE (the page paints a
# moment after the window maps, and a moment after a change).
shot() {
  local file=$artifacts/app/portal-$1.png deadline=$((SECONDS + 15)) style
  while :; do
    import -window "$window" "$file" || fail "the screenshot could not be taken"
    style=$(window_style "$file")
    [[ $style == "$1" ]] && break
    ((SECONDS < deadline)) || fail "the window stayed $style where the portal said $1"
    sleep 0.3
  done
  log "$1: $file"
}
shot dark
kill -USR1 "$portal_pid"
shot light
app_running || fail "the app ended"
kill -TERM "$app_pid"
wait_for 15 app_ended || fail "the app did not end on SIGTERM"
log "passed"
