#!/usr/bin/env bash
# The application menu, quitting and the window's life, with the real app on
# a virtual display:
#
#   lifecycle_test.sh INKWARDEN CLIPBOARD_HELPER
#
#  1. The menu bar is exported with its six submenus in English.
#  2. Ctrl+W with the focus in the web view is the custom item "close-window":
#     the page hears "menu" "close-window" and hides the window (the page's
#     own answer, over the bridge). This is the observable proof that custom
#     accelerators reach the page as "menu" events.
#  3. A second launch re-opens: the window is shown again and has the focus.
#  4. Ctrl+Q is the custom item "quit" on the same action as Ctrl+W: it does
#     not end the process. The smoke page ignores "menu" "quit" (the real page
#     runs its quit sequence and answers quit_now), so the delivery itself is
#     not seen from outside; what is checked is that the app keeps running
#     with its window shown.
#  5. Choosing Select All and Copy (their menu actions, activated over the
#     session bus as the menu does) puts the page's text on the clipboard and
#     changes nothing else; that they send no event to the page is not seen
#     from outside (the smoke page would ignore one) and is covered by the
#     menu model's tests (standard items carry no id).
#  6. SIGTERM: the page hears "quit-requested" and answers quit_now at once:
#     the app ends with status 0 well before the 4 s watchdog.
#  7. SIGTERM while the page is frozen (its web process stopped): the app
#     ends with status 0 about 4 s later, by the watchdog.
#
# Exits 77 (skipped) only when Xvfb is not installed.
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: lifecycle_test.sh INKWARDEN CLIPBOARD_HELPER" >&2
  exit 2
fi
app=$1
clipboard_text=$2

for tool in xdotool gdbus; do
  command -v "$tool" >/dev/null || { echo "lifecycle: FAILED: $tool is not installed" >&2; exit 1; }
done
source "$(dirname "$0")/virtual_desktop.sh" lifecycle "$0" "$@"
now_ms() { date +%s%3N; }

export INKWARDEN_DATA_DIR=$work/data
export INKWARDEN_KEYCHAIN_SERVICE=com.inkwarden.lifecycle-test
export LANG=C.UTF-8 LANGUAGE=en

title='^Inkwarden$'
bus_name=com.inkwarden.desktop
object=/com/inkwarden/desktop

# start_app: launches the app and waits for its window; sets app_pid, window.
start_app() {
  "$app" >>"$work/app.log" 2>&1 &
  app_pid=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --name "$title" 2>/dev/null | head -n 1) || true
  [[ -n $window ]] || fail "the window did not become visible"
}
window_visible() { xdotool search --onlyvisible --name "$title" 2>/dev/null | grep -qx "$window"; }
window_hidden() { ! window_visible; }
window_focused() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$window" ]]; }
# Puts the keyboard focus into the web view: a click in the page area, below
# the menu bar. There is no window manager to give the focus.
focus_page() {
  xdotool mousemove --window "$window" 400 300 click 1
  sleep 0.2
}
activate_action() {  # NAME [GVARIANT-PARAMETER]
  local parameter="[]"
  [[ $# -gt 1 ]] && parameter="[<$2>]"
  gdbus call --session --dest "$bus_name" --object-path "$object" \
    --method org.gtk.Actions.Activate "$1" "$parameter" "{}" >/dev/null
}

start_app
log "window $window is visible"

# 1. The menu bar as the toolkit exports it.
menus=$(gdbus call --session --dest "$bus_name" --object-path "$object/menus/menubar" \
  --method org.gtk.Menus.Start "[0]" 2>&1) || fail "the menu bar is not exported: $menus"
for label in Inkwarden File Edit View Window Help; do
  grep -q "'$label'" <<<"$menus" || fail "the menu bar has no submenu \"$label\": $menus"
done
log "menu bar: Inkwarden, File, Edit, View, Window, Help"

# 2. Ctrl+W in the web view. The page may still be loading, and a menu event
# before it listens is lost, so the key is repeated until the window goes.
hidden=0
deadline=$((SECONDS + 40))
while ((SECONDS < deadline)); do
  focus_page
  xdotool key ctrl+w
  if wait_for 1 window_hidden; then
    hidden=1
    break
  fi
  app_running || fail "the app ended after Ctrl+W"
done
((hidden)) || fail "Ctrl+W in the web view did not reach the page as \"menu\" \"close-window\""
sleep 0.3
app_running || fail "the app ended instead of hiding its window"
log "Ctrl+W with the focus in the web view: the page heard \"close-window\" and hid the window"

# 3. Re-open: the second launch shows and focuses the window.
status=0
timeout 20 "$app" >>"$work/app.log" 2>&1 || status=$?
((status == 0)) || fail "the second launch ended with status $status"
wait_for 10 window_visible || fail "the re-open did not show the window"
wait_for 5 window_focused || fail "the re-open did not give the window the focus (focus: $(xdotool getwindowfocus))"
log "a second launch showed the window again and gave it the focus"

# 4. Ctrl+Q does not end the process.
focus_page
xdotool key ctrl+q
sleep 1.5
app_running || fail "Ctrl+Q ended the app by itself"
window_visible || fail "the window went away after Ctrl+Q"
log "Ctrl+Q (the custom item \"quit\") left the app running"

# 5. Select All, then Copy: the page's text lands on the clipboard.
activate_action std-select-all || fail "Select All could not be chosen"
activate_action std-copy || fail "Copy could not be chosen"
copied=""
for _ in $(seq 50); do
  copied=$("$clipboard_text" 2>/dev/null) && [[ $copied == *Inkwarden* ]] && break
  sleep 0.1
done
[[ $copied == *Inkwarden* ]] || fail "Copy did not put the page's text on the clipboard (got: \"$copied\")"
sleep 0.5
app_running && window_visible || fail "Copy changed more than the clipboard"
log "Select All and Copy acted on the web view (clipboard: \"${copied//$'\n'/ }\")"

# 6. SIGTERM; the smoke page answers quit_now at once.
start=$(now_ms)
kill -TERM "$app_pid"
wait_for 10 app_ended || fail "the app was still running 10 s after SIGTERM"
elapsed=$(($(now_ms) - start))
status=0
wait "$app_pid" || status=$?
app_pid=""
((status == 0)) || fail "after SIGTERM the app ended with status $status"
((elapsed < 3000)) || fail "the app took $elapsed ms to end after SIGTERM: the page's quit_now was not heard (the watchdog took over)"
log "SIGTERM: the page answered quit_now and the app ended with status 0 after $elapsed ms"

# 7. SIGTERM while the page cannot answer: its web process is stopped.
start_app
sleep 2  # let the page load and listen; a frozen page need not have
descendants() {
  local pid
  for pid in $(pgrep -P "$1"); do
    echo "$pid"
    descendants "$pid"
  done
}
for pid in $(descendants "$app_pid"); do
  [[ $(ps -o comm= -p "$pid" 2>/dev/null) == WebKitWebProces* ]] && stopped_pids+=("$pid")
done
((${#stopped_pids[@]} > 0)) || fail "the page's web process was not found"
kill -STOP "${stopped_pids[@]}"
start=$(now_ms)
kill -TERM "$app_pid"
wait_for 15 app_ended || fail "the app was still running 15 s after SIGTERM with a frozen page"
elapsed=$(($(now_ms) - start))
status=0
wait "$app_pid" || status=$?
app_pid=""
((status == 0)) || fail "with a frozen page the app ended with status $status"
((elapsed >= 3800 && elapsed < 8000)) || fail "with a frozen page the app ended after $elapsed ms, not about 4 s"
log "SIGTERM with a frozen page: the watchdog ended the app with status 0 after $elapsed ms"
log "passed"
