# Sourced, after virtual_desktop.sh, by the tests that drive the app's window:
#
#   source app_window.sh
#
# The caller sets app (the executable), title (a pattern for the window's
# exact title), and for activate_action bus_name and object. Gives start_app,
# window_visible, window_hidden, focus_page, activate_action and relaunch.

# start_app: launches the app and waits for its window; sets app_pid, window.
start_app() {
  "$app" >>"$work/app.log" 2>&1 &
  app_pid=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --name "$title" 2>/dev/null | head -n 1) || true
  [[ -n $window ]] || fail "the window did not become visible"
}
window_visible() { xdotool search --onlyvisible --name "$title" 2>/dev/null | grep -qx "$window"; }
window_hidden() { ! window_visible; }
# Puts the keyboard focus into the web view: a click in the page area, below
# the menu bar, on the empty editor pane. There is no window manager to give
# the focus.
focus_page() {
  xdotool mousemove --window "$window" 900 400 click 1
  sleep 0.2
}
activate_action() {  # NAME [GVARIANT-PARAMETER]
  local parameter="[]"
  [[ $# -gt 1 ]] && parameter="[<$2>]"
  gdbus call --session --dest "$bus_name" --object-path "$object" \
    --method org.gtk.Actions.Activate "$1" "$parameter" "{}" >/dev/null
}
# relaunch: the second launch that shows the hidden window again.
relaunch() {
  local status=0
  timeout 20 "$app" >>"$work/app.log" 2>&1 || status=$?
  ((status == 0)) || fail "the second launch ended with status $status"
  wait_for 10 window_visible || fail "the re-open did not show the window"
}
