#!/usr/bin/env bash
# The application menu, quitting and the window's life, with the real app on
# a virtual display and a private keyring, so the page opens its notes and
# shows the main window:
#
#   host/platform/with_keyring.sh env IW_VIRTUAL_DESKTOP_BUS=1 \
#     lifecycle_test.sh INKWARDEN CLIPBOARD_HELPER TESTHOST ARTIFACT_DIR
#
#  1. The menu bar is exported with its six submenus in English.
#  2. Ctrl+W with the focus in the web view is the custom item "close-window":
#     the page hears "menu" "close-window", writes its edits and hides the
#     window (the page's own answer, over the bridge). This is the observable
#     proof that custom accelerators reach the page as "menu" events.
#  3. A second launch re-opens: the window is shown again and has the focus.
#  4. In a new note's body, choosing Select All and Copy (their menu actions,
#     activated over the session bus as the menu does) puts the note's text on
#     the clipboard and changes nothing else. The window's own chrome cannot
#     be selected, so none of it is copied, whether Select All took the note
#     or the whole page. The main window with that note is captured into
#     ARTIFACT_DIR.
#  5. SIGTERM right after typing a new note: the page hears "quit-requested",
#     writes the note it still holds in memory and answers quit_now, well
#     before the 4 s watchdog; the app ends with status 0.
#  6. Ctrl+Q right after typing another note is the custom item "quit": the
#     page runs its quit sequence, writes the note and asks the host to quit;
#     the app ends with status 0.
#  7. Both notes are in the encrypted database, read back through the test
#     host's command layer with the same keyring.
#  8. SIGTERM while the page is frozen (its web process stopped): the app
#     ends with status 0 about 4 s later, by the watchdog.
#
# Exits 77 (skipped) only when Xvfb is not installed.
set -euo pipefail

if [[ $# -ne 4 ]]; then
  echo "usage: lifecycle_test.sh INKWARDEN CLIPBOARD_HELPER TESTHOST ARTIFACT_DIR" >&2
  exit 2
fi
app=$1
clipboard_text=$2
testhost=$3
artifacts=$4

for tool in xdotool gdbus curl import; do
  command -v "$tool" >/dev/null || { echo "lifecycle: FAILED: $tool is not installed" >&2; exit 1; }
done
[[ -n ${IW_TEST_KEYRING:-} ]] || { echo "lifecycle: FAILED: run it through with_keyring.sh" >&2; exit 1; }
source "$(dirname "$0")/virtual_desktop.sh" lifecycle "$0" "$@"
source "$(dirname "$0")/app_window.sh"
now_ms() { date +%s%3N; }

export INKWARDEN_DATA_DIR=$work/data
export INKWARDEN_KEYCHAIN_SERVICE=com.inkwarden.lifecycle-test.$$
# An English locale names the spelling dictionary, so the notes below are
# typed, and the app quit, with the editor's spell checking at work.
export LANG=en_US.UTF-8 LANGUAGE=en

title='^Inkwarden$'
bus_name=com.inkwarden.desktop
object=/com/inkwarden/desktop

window_focused() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$window" ]]; }
# hide_when_ready: Ctrl+W until the window goes. The page may still be
# loading, and a menu event before it listens is lost, so the key is
# repeated; once it hides, the page's main window is listening.
hide_when_ready() {
  local deadline=$((SECONDS + 40))
  while ((SECONDS < deadline)); do
    focus_page
    xdotool key ctrl+w
    wait_for 1 window_hidden && return 0
    app_running || fail "the app ended after Ctrl+W"
  done
  return 1
}
# type_new_note TITLE BODY: Ctrl+N, then the title, Enter into the body, and
# the body; the last key is not yet written when this returns.
type_new_note() {
  focus_page
  xdotool key ctrl+n
  # The new note opens with the focus in its title; on a busy machine that
  # takes a moment longer than typing does.
  sleep 2
  xdotool type --delay 20 "$1"
  xdotool key Return
  sleep 0.6
  xdotool type --delay 20 "$2"
}
# ended_within MS WHAT: waits for the app to end, checks status 0 and the time.
ended_within() {
  local limit=$1 what=$2 elapsed status=0
  wait_for 10 app_ended || fail "the app was still running 10 s after $what"
  elapsed=$(($(now_ms) - start))
  wait "$app_pid" || status=$?
  app_pid=""
  ((status == 0)) || fail "after $what the app ended with status $status"
  ((elapsed < limit)) || fail "the app took $elapsed ms to end after $what: the page's quit_now was not heard (the watchdog took over)"
  log "$what: the page wrote the note and answered quit_now; the app ended with status 0 after $elapsed ms"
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

# 2. Ctrl+W in the web view.
hide_when_ready || fail "Ctrl+W in the web view did not reach the page as \"menu\" \"close-window\""
sleep 0.3
app_running || fail "the app ended instead of hiding its window"
log "Ctrl+W with the focus in the web view: the page heard \"close-window\" and hid the window"

# 3. Re-open: the second launch shows and focuses the window.
relaunch
wait_for 5 window_focused || fail "the re-open did not give the window the focus (focus: $(xdotool getwindowfocus))"
log "a second launch showed the window again and gave it the focus"

# 4. Select All, then Copy, in the body of a new note.
# The keys reach the page one by one after xdotool returns, while the menu's
# actions arrive at once, so both are chosen again until the text is all in.
copy_until_in() {
  for _ in $(seq 50); do
    activate_action std-select-all || fail "Select All could not be chosen"
    activate_action std-copy || fail "Copy could not be chosen"
    sleep 0.2
    copied=$("$clipboard_text" 2>/dev/null) && [[ $copied == *"Inkwarden lifecycle"* ]] && return 0
  done
  return 1
}
copied=""
type_new_note "Clipboard" "Inkwarden lifecycle"
sleep 1
# On a machine busy enough that the new note opened after the typing had
# begun, the text went elsewhere: a second note is typed once.
if ! copy_until_in; then
  log "nothing copied after the first note (clipboard: \"$copied\"); typing it once more"
  type_new_note "Clipboard again" "Inkwarden lifecycle"
  sleep 1
  copy_until_in || true
fi
[[ $copied == *"Inkwarden lifecycle"* ]] || fail "Select All and Copy did not put the note's text on the clipboard (got: \"$copied\")"
# Whether Select All took the note's body or the whole page, the window's
# chrome is never part of what is selected.
for chrome in "All notes" "Notebooks" "Trash" "Search notes"; do
  [[ $copied != *"$chrome"* ]] || fail "Select All selected the window's chrome (\"$chrome\"): \"$copied\""
done
sleep 0.5
app_running && window_visible || fail "Copy changed more than the clipboard"
mkdir -p "$artifacts"
import -window "$window" "$artifacts/lifecycle-main-window.png" || fail "the window could not be captured"
log "Select All and Copy acted on the note's text and left the chrome out (clipboard: \"${copied//$'\n'/ }\")"

# 5. A new note typed, then SIGTERM at once.
type_new_note "Written on SIGTERM" "typed just before the system quit"
start=$(now_ms)
kill -TERM "$app_pid"
ended_within 3000 "SIGTERM"

# 6. Another note, then Ctrl+Q at once.
start_app
hide_when_ready || fail "the page of the second start did not hide the window on Ctrl+W"
relaunch
type_new_note "Written on Ctrl+Q" "typed just before the menu quit"
start=$(now_ms)
xdotool key ctrl+q
ended_within 3000 "Ctrl+Q"

# 7. Both notes reached the store: read back through the command layer.
# The test host stops when its standard input closes: a pipe held open here.
mkfifo "$work/testhost.in"
IW_TESTHOST_PORT=0 IW_TESTHOST_SECRETS=system "$testhost" <"$work/testhost.in" >"$work/testhost.out" 2>>"$work/app.log" &
testhost_pid=$!
exec {testhost_in}>"$work/testhost.in"
stop_testhost() {
  exec {testhost_in}>&-
  wait "$testhost_pid" 2>/dev/null || true
}
wait_for 15 grep -q "listening on" "$work/testhost.out" || { stop_testhost; fail "the test host did not start"; }
read -r base token < <(sed -n 's/^inkwarden-testhost listening on \(http[^ ]*\) token \([0-9a-f]*\)$/\1 \2/p' "$work/testhost.out")
ipc() {  # COMMAND JSON
  curl -sS --fail-with-body -X POST -H "x-iw-token: $token" -H "content-type: application/json" --data "$2" "$base/ipc/$1"
}
booted=$(ipc boot '{}') || { stop_testhost; fail "the test host could not open the database: $booted"; }
stored=$(ipc db_execute '{"sql":"SELECT current FROM items WHERE type = '"'"'note'"'"' AND deleted = 0","params":[]}') ||
  { stop_testhost; fail "the notes could not be read: $stored"; }
stop_testhost
for text in "Written on SIGTERM" "typed just before the system quit" "Written on Ctrl+Q" "typed just before the menu quit"; do
  [[ $stored == *"$text"* ]] || fail "\"$text\" did not reach the database: $stored"
done
log "both notes, typed just before quitting, are in the database"

# 8. SIGTERM while the page cannot answer: its web process is stopped.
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
