#!/usr/bin/env bash
# The main window tells the window manager its minimum size (the page's
# narrow layout needs 760 × 480 and the window asks for more), and opens on
# the next start at the size the user left it.
#
#   window_size_test.sh INKWARDEN
#
# Exits 77 (skipped) only when Xvfb is not installed.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: window_size_test.sh INKWARDEN" >&2
  exit 2
fi
app=$1
for tool in xdotool xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "window-size: FAILED: $tool is not installed" >&2; exit 1; }
done
source "$(dirname "$0")/virtual_desktop.sh" window-size "$0" "$@"

export INKWARDEN_DATA_DIR=$work/data
export INKWARDEN_KEYCHAIN_SERVICE=com.inkwarden.window-size-test

start_app() {
  "$app" >>"$work/app.log" 2>&1 &
  app_pid=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Inkwarden$' 2>/dev/null | head -n 1) || true
  [[ -n $window ]] || fail "the window did not become visible"
}
name_free() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:com.inkwarden.desktop 2>/dev/null | grep -q 'boolean false'
}
stop_app() {
  kill -TERM "$app_pid"
  wait_for 15 app_ended || fail "the app did not end on SIGTERM"
  wait "$app_pid" || true
  app_pid=""
  # A start while the bus still lists the old instance would hand over to it.
  wait_for 10 name_free || fail "the ended app still owns its bus name"
}
size_of() { xwininfo -id "$window" | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w "x" h }'; }
has_size() { [[ $(size_of) == "$1" ]]; }

start_app
read -r min_w min_h < <(xprop -id "$window" WM_NORMAL_HINTS |
  sed -n 's/.*program specified minimum size: \([0-9]*\) by \([0-9]*\).*/\1 \2/p')
[[ -n ${min_w:-} ]] || fail "the window states no minimum size: $(xprop -id "$window" WM_NORMAL_HINTS)"
((min_w >= 760 && min_h >= 480)) || fail "the minimum size ${min_w}x$min_h is below the narrow layout's 760x480"
log "minimum size ${min_w}x$min_h"

# No window manager runs under Xvfb, so the test resizes the window itself,
# as a user's drag would.
xdotool windowsize "$window" 1000 650
wait_for 10 has_size 1000x650 || fail "the window did not take the new size (it is $(size_of))"
sleep 0.5
stop_app
[[ -s $INKWARDEN_DATA_DIR/window-state.json ]] || fail "no window-state.json was written"

start_app
wait_for 5 has_size 1000x650 || fail "the window opened at $(size_of) instead of the 1000x650 it was left at"
log "the window came back at 1000x650"
stop_app
log "passed"
