#!/usr/bin/env bash
# The menu follows the page's language, with the real app on a virtual
# display and a private keyring:
#
#   host/platform/with_keyring.sh env IW_VIRTUAL_DESKTOP_BUS=1 \
#     menu_language_test.sh INKWARDEN
#
# The system speaks English, so the host builds an English menu bar. The
# stored interface preferences ask for Russian: once the page has started it
# switches to Russian and tells the host (set_menu_language), and the menu bar
# that the toolkit exports reads in Russian. Another start with the system in
# Russian and the preferences asking for English turns the menu English.
#
# Exits 77 (skipped) only when Xvfb is not installed.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: menu_language_test.sh INKWARDEN" >&2
  exit 2
fi
app=$1

for tool in xdotool gdbus secret-tool; do
  command -v "$tool" >/dev/null || { echo "menu-language: FAILED: $tool is not installed" >&2; exit 1; }
done
[[ -n ${IW_TEST_KEYRING:-} ]] || { echo "menu-language: FAILED: run it through with_keyring.sh" >&2; exit 1; }
source "$(dirname "$0")/virtual_desktop.sh" menu-language "$0" "$@"

export INKWARDEN_KEYCHAIN_SERVICE=com.inkwarden.menu-language-test.$$
bus_name=com.inkwarden.desktop
object=/com/inkwarden/desktop

store_prefs() {
  printf %s "$1" | secret-tool store --label="Inkwarden: iw.uiPrefs.v1" \
    service "$INKWARDEN_KEYCHAIN_SERVICE" account iw.uiPrefs.v1
}
menu_bar() {
  gdbus call --session --dest "$bus_name" --object-path "$object/menus/menubar" \
    --method org.gtk.Menus.Start "[0]" 2>/dev/null
}
menu_reads() {  # LABEL...
  local menus label
  menus=$(menu_bar) || return 1
  for label in "$@"; do grep -q "'$label'" <<<"$menus" || return 1; done
}
# run_case SYSTEM_LANGUAGE STORED_LANGUAGE START_LABELS... -- END_LABELS...
run_case() {
  local system=$1 stored=$2
  shift 2
  local start=() end=()
  while [[ $1 != -- ]]; do start+=("$1"); shift; done
  shift
  end=("$@")

  export INKWARDEN_DATA_DIR=$work/data-$stored
  store_prefs "{\"language\":\"$stored\"}"
  LANGUAGE=$system LANG=C.UTF-8 "$app" >>"$work/app.log" 2>&1 &
  app_pid=$!
  timeout 30 xdotool search --sync --onlyvisible --name '^Inkwarden$' >/dev/null 2>&1 ||
    fail "the window did not become visible"
  # The page may already have switched by the time the window is up, so the
  # start is read from the first answer only when it still differs.
  wait_for 30 menu_reads "${end[@]}" ||
    fail "with the system in $system and \"$stored\" stored, the menu bar did not turn to: ${end[*]} ($(menu_bar))"
  for label in "${start[@]}"; do
    ! menu_reads "$label" || fail "the menu bar still shows \"$label\": $(menu_bar)"
  done
  log "system $system, stored $stored: the menu bar reads ${end[*]}"
  kill -TERM "$app_pid"
  wait_for 15 app_ended || fail "the app was still running 15 s after SIGTERM"
  wait "$app_pid" || true
  app_pid=""
}

run_case en ru File Edit View Window Help -- Файл Правка Вид Окно Справка
run_case ru en Файл Правка Вид Окно Справка -- File Edit View Window Help
log "passed"
