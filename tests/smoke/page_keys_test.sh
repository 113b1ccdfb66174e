#!/usr/bin/env bash
# The keys the page binds itself reach it in the real app: GTK and the web
# view take none of them first. On a virtual display with a private keyring:
#
#   host/platform/with_keyring.sh env IW_VIRTUAL_DESKTOP_BUS=1 \
#     page_keys_test.sh INKWARDEN CLIPBOARD_HELPER
#
#  1. Ctrl+P opens the command palette: "close window" and Return there hide
#     the window, with no Ctrl+W pressed.
#  2. Shift+F6 takes the focus out of a note's text into the list, F6 brings
#     it back: a letter typed in between does not reach the note.
#  3. Shift+Ctrl+/ opens the keyboard shortcuts window over the note's text
#     and Escape closes it, twenty times: a letter typed while it is open
#     does not reach the note, one typed after it closed lands where the
#     caret was.
#
# The keys are read back only at the end: the web view hands them to the
# page in order, but a pointer click may overtake keys still waiting (in the
# first seconds after start a close can take over a second to be drawn), so
# nothing is clicked between them.
#
# Exits 77 (skipped) only when Xvfb is not installed.
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: page_keys_test.sh INKWARDEN CLIPBOARD_HELPER" >&2
  exit 2
fi
app=$1
clipboard_text=$2

for tool in xdotool gdbus; do
  command -v "$tool" >/dev/null || { echo "page-keys: FAILED: $tool is not installed" >&2; exit 1; }
done
[[ -n ${IW_TEST_KEYRING:-} ]] || { echo "page-keys: FAILED: run it through with_keyring.sh" >&2; exit 1; }
source "$(dirname "$0")/virtual_desktop.sh" page-keys "$0" "$@"
source "$(dirname "$0")/app_window.sh"

export INKWARDEN_DATA_DIR=$work/data
export INKWARDEN_KEYCHAIN_SERVICE=com.inkwarden.page-keys-test.$$
export LANG=C.UTF-8 LANGUAGE=en

title='^Inkwarden$'
bus_name=com.inkwarden.desktop
object=/com/inkwarden/desktop

start_app
# copy_all: Select All and Copy, as the Edit menu chooses them, until the
# clipboard holds TEXT; prints what it holds.
copy_all() {
  local copied=""
  for _ in $(seq 15); do
    activate_action std-select-all || fail "Select All could not be chosen"
    activate_action std-copy || fail "Copy could not be chosen"
    sleep 0.2
    copied=$("$clipboard_text" 2>/dev/null) && [[ $copied == *"$1"* ]] && break
  done
  printf '%s' "$copied"
}

# 1. The page may still be loading, and a key before it listens is lost, so
# the palette is asked for again until the window goes.
hidden=false
deadline=$((SECONDS + 40))
while ((SECONDS < deadline)); do
  focus_page
  xdotool key ctrl+p
  sleep 0.5
  xdotool type --delay 20 "close window"
  xdotool key Return
  if wait_for 2 window_hidden; then hidden=true; break; fi
  xdotool key Escape
  app_running || fail "the app ended after Ctrl+P"
done
$hidden || fail "Ctrl+P, \"close window\" and Return did not hide the window: the palette did not open"
log "Ctrl+P opened the palette, and its Close Window hid the window"
relaunch

# 2. Keys pressed in a note's text: whatever is typed while the focus is
# elsewhere does not reach the note.
focus_page
xdotool key ctrl+n
sleep 1
xdotool type --delay 20 "Keys"
xdotool key Return
sleep 0.3
xdotool type --delay 20 "abc"
sleep 0.3
xdotool key shift+F6
sleep 0.3
xdotool type --delay 20 "q"
sleep 0.3
xdotool key F6
sleep 0.3
xdotool type --delay 20 "ef"
sleep 0.3
# Read back with the pointer in the text, as Select All may otherwise take the whole page.
focus_page
text=$(copy_all "abcef")
[[ $text == *abcef && $text != *q* ]] || fail "Shift+F6 and F6 did not take the focus out of the note and back (its text: \"$text\")"
log "Shift+F6 left the note's text for the list and F6 came back to it"

# 3. The caret is still at the end of the text, where the pointer left it.
xdotool key ctrl+End
sleep 0.2
letters=abcdefghijklmnopqrst
for ((i = 0; i < ${#letters}; i++)); do
  xdotool key ctrl+shift+slash
  sleep 0.3
  xdotool type --delay 20 "x"
  xdotool key Escape
  sleep 0.2
  xdotool type --delay 20 "${letters:i:1}"
done
# Typed into the text: the pointer stays away until every key was handled.
sleep 2
text=$(copy_all "abcef$letters")
[[ $text == *"abcef$letters" && $text != *x* ]] ||
  fail "the focus did not come back to the note's text after the shortcuts window each time (its text: \"$text\")"
log "the shortcuts window opened over the note and gave the focus back to its text twenty times"

kill -TERM "$app_pid"
wait_for 10 app_ended || fail "the app did not end on SIGTERM"
app_pid=""
log "PASSED"
