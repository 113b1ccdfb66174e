#!/usr/bin/env bash
# Smoke test of the real app on a virtual display:
#
#   smoke_test.sh INKWARDEN WM_CLOSE_HELPER ARTIFACT_DIR
#
# It checks that the app creates its data directory, shows its window, and
# answers a window manager's close request by hiding the window without
# ending: that round trip needs the embedded page to be loaded, to hear the
# "menu" event "close-window" and to call hide_window over the bridge. A second
# launch must bring the window back instead of starting another app, and
# SIGTERM must end the app with status 0; a data directory that cannot be
# created must keep it from starting. The screenshot lands in
# ARTIFACT_DIR/smoke.png.
#
# Exits 77 (skipped) only when Xvfb is not installed.
set -euo pipefail

if [[ $# -ne 3 ]]; then
  echo "usage: smoke_test.sh INKWARDEN WM_CLOSE_HELPER ARTIFACT_DIR" >&2
  exit 2
fi
app=$1
wm_close=$2
artifacts=$3

for tool in xdotool import; do
  command -v "$tool" >/dev/null || { echo "smoke: FAILED: $tool is not installed" >&2; exit 1; }
done
source "$(dirname "$0")/virtual_desktop.sh" smoke "$0" "$@"

export INKWARDEN_DATA_DIR=$work/data/not/yet/there
export INKWARDEN_KEYCHAIN_SERVICE=com.inkwarden.smoke-test

"$app" >"$work/app.log" 2>&1 &
app_pid=$!

wait_for 20 test -d "$INKWARDEN_DATA_DIR/blobs" || fail "the data directory and its blobs folder were not created"
log "data directory and blobs/ created"

# The window is matched by its exact title; xdotool's --sync waits for it.
title='^Inkwarden$'
window=$(timeout 30 xdotool search --sync --onlyvisible --name "$title" 2>/dev/null | head -n 1) || true
[[ -n $window ]] || fail "the window did not become visible"
app_running || fail "the app ended on its own"
log "window $window is visible"

window_visible() { xdotool search --onlyvisible --name "$title" 2>/dev/null | grep -qx "$window"; }
window_hidden() { ! window_visible; }
window_exists() { xdotool search --name "$title" 2>/dev/null | grep -qx "$window"; }

# The page may still be loading when the window first appears, and a close
# request before it listens is lost, so the request is repeated until the
# window goes.
hidden=0
deadline=$((SECONDS + 40))
while ((SECONDS < deadline)); do
  "$wm_close" "$window" || fail "the close request could not be sent"
  if wait_for 1 window_hidden; then
    hidden=1
    break
  fi
  app_running || fail "the app ended after a close request"
done
((hidden)) || fail "the window stayed visible after close requests (the page did not answer \"close-window\" with hide_window)"
sleep 0.5
app_running || fail "the app ended instead of only hiding its window"
window_exists || fail "the window was destroyed instead of hidden"
log "close request hid the window; the app keeps running"

# A second launch is a re-open: the running app shows its window again and
# the new process ends at once.
status=0
timeout 20 "$app" >>"$work/app.log" 2>&1 || status=$?
((status == 0)) || fail "the second launch ended with status $status"
wait_for 10 window_visible || fail "the second launch did not show the window again"
log "second launch showed the window again"

mkdir -p "$artifacts"
sleep 1  # let the page paint after the window is mapped again
import -window root "$artifacts/smoke.png" || fail "the screenshot could not be taken"
log "screenshot: $artifacts/smoke.png"

app_ended() { ! app_running; }
kill -TERM "$app_pid"
wait_for 15 app_ended || fail "the app was still running 15 s after SIGTERM"
status=0
wait "$app_pid" || status=$?
app_pid=""
((status == 0)) || fail "after SIGTERM the app ended with status $status"
log "SIGTERM ended the app with status 0"

# A data directory that cannot be created: the app reports it in a message
# box instead of starting, and ends with a failure status once it is read.
: >"$work/a-file"
INKWARDEN_DATA_DIR=$work/a-file/data "$app" >>"$work/app.log" 2>&1 &
app_pid=$!
box=$(timeout 30 xdotool search --sync --onlyvisible --name "$title" 2>/dev/null | head -n 1) || true
[[ -n $box ]] || fail "a data directory that cannot be created showed no message box"
xdotool key --window "$box" Return
wait_for 15 app_ended || fail "the app kept running after its start-up failure was dismissed"
status=0
wait "$app_pid" || status=$?
app_pid=""
((status != 0)) || fail "a failed start-up ended with status 0"
log "a failed start-up was reported in a message box and ended with status $status"
log "passed"
