#!/usr/bin/env bash
# Builds the two Debian packages from the build folder, unpacks them into a
# fresh root folder and runs what they installed: the app on a virtual display
# (light and dark style, a screenshot of each) and the server on loopback.
#
#   install_test.sh BUILD_DIR ARTIFACT_DIR
#
# Screenshots land in ARTIFACT_DIR/install/main-light.png and main-dark.png,
# the pictures the AppStream file names. Exits 77 (skipped) only when Xvfb is
# not installed.
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: install_test.sh BUILD_DIR ARTIFACT_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
artifacts=$2
for tool in cpack dpkg-deb xdotool import convert curl; do
  command -v "$tool" >/dev/null || { echo "install: FAILED: $tool is not installed" >&2; exit 1; }
done
source "$(dirname "$0")/../tests/smoke/virtual_desktop.sh" install "$0" "$@"
source "$(dirname "$0")/../tests/smoke/window_style.sh"

started=$SECONDS
cpack --config "$build/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack could not build the packages"; }
app_deb=$(ls "$work"/packages/inkwarden_*.deb)
server_deb=$(ls "$work"/packages/inkwarden-server_*.deb)
log "packages built in $((SECONDS - started)) s: $(basename "$app_deb") $(du -k "$app_deb" | cut -f1) KiB," \
  "$(basename "$server_deb") $(du -k "$server_deb" | cut -f1) KiB"

# The dependencies come from the libraries the binaries really link.
field() { dpkg-deb --field "$1" "$2"; }
expect_in() {  # expect_in WHAT TEXT WORD...
  local what=$1 text=$2
  shift 2
  for word in "$@"; do
    grep -qE "(^|[ ,|])$word( |,|$)" <<<"$text" || fail "$what lacks $word: $text"
  done
}
expect_in "inkwarden Depends" "$(field "$app_deb" Depends)" libwebkitgtk-6.0-4 libgtk-4-1 libsecret-1-0 libcurl4 libssl3 libbrotli1
expect_in "inkwarden Recommends" "$(field "$app_deb" Recommends)" gnome-keyring xdg-desktop-portal
expect_in "inkwarden-server Depends" "$(field "$server_deb" Depends)" adduser libsqlite3-0 libsodium23 liboath0 libpqxx-6.4
[[ $(field "$app_deb" Package) == inkwarden && $(field "$server_deb" Package) == inkwarden-server ]] ||
  fail "the packages are not named inkwarden and inkwarden-server"
dpkg-deb --ctrl-tarfile "$server_deb" | tar -t | grep -qx './postinst' || fail "the server package has no postinst"
log "package fields and dependencies are as expected"

root=$work/root
mkdir -p "$root"
dpkg-deb -x "$app_deb" "$root"
dpkg-deb -x "$server_deb" "$root"
for f in usr/bin/inkwarden usr/bin/inkwarden-server \
  usr/share/applications/com.inkwarden.desktop.desktop \
  usr/share/metainfo/com.inkwarden.desktop.metainfo.xml \
  usr/share/icons/hicolor/scalable/apps/com.inkwarden.desktop.svg \
  usr/share/icons/hicolor/48x48/apps/com.inkwarden.desktop.png \
  usr/share/icons/hicolor/256x256/apps/com.inkwarden.desktop.png \
  usr/lib/systemd/system/inkwarden-server.service; do
  [[ -e $root/$f ]] || fail "the packages do not install /$f"
done
for size in 16 32 64 128 512; do
  got=$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${size}x${size}/apps/com.inkwarden.desktop.png")
  [[ $got == "${size}x${size}" ]] || fail "the ${size}x${size} icon is $got"
done
unit=$root/usr/lib/systemd/system/inkwarden-server.service
grep -qx 'ExecStart=/usr/bin/inkwarden-server --data /var/lib/inkwarden-server $INKWARDEN_SERVER_ARGS' "$unit" ||
  fail "the unit does not start /usr/bin/inkwarden-server on /var/lib/inkwarden-server: $(grep ExecStart "$unit")"
grep -qx 'User=inkwarden-server' "$unit" || fail "the unit does not run as inkwarden-server"
if file "$root/usr/bin/inkwarden" | grep -q 'not stripped'; then fail "the packaged app is not stripped"; fi
# systemd's own rating of the unit's sandboxing: 0 is locked down, 10 open.
if command -v systemd-analyze >/dev/null; then
  systemd-analyze security --offline=yes --threshold=20 --root="$root" /usr/lib/systemd/system/inkwarden-server.service \
    >"$work/security.txt" 2>&1 || { cat "$work/security.txt" >&2; fail "the unit's exposure is above 2.0"; }
  log "unit $(grep -o 'Overall exposure level.*' "$work/security.txt")"
fi
mkdir -p "$work/control"
dpkg-deb --control "$server_deb" "$work/control"
for script in postinst prerm postrm; do
  sh -n "$work/control/$script" || fail "the server's $script is not a valid shell script"
done
log "installed files are in place"

# The installed server, on a free loopback port.
"$root/usr/bin/inkwarden-server" --data "$work/server-data" --port 0 >"$work/server.out" 2>"$work/server.log" &
server_pid=$!
stopped_pids+=("$server_pid")
wait_for 20 grep -q '^listening on ' "$work/server.out" || { cat "$work/server.log" >&2; fail "the installed server did not start"; }
url=$(sed -n 's/^listening on //p' "$work/server.out")
[[ $url == http://127.0.0.1:* ]] || fail "the server listens on $url, not on loopback"
health=$(curl -fsS "$url/healthz") || fail "the installed server did not answer /healthz"
log "installed server answers at $url: $health"
kill -TERM "$server_pid"
wait "$server_pid" || fail "the server did not end cleanly on SIGTERM"

# The installed app: it shows its window in the light and in the dark style.
# A private, unlocked keyring in the test's HOME lets the page open its
# database, so the pictures show the app rather than its start-up error.
export INKWARDEN_KEYCHAIN_SERVICE=com.inkwarden.install-test
command -v gnome-keyring-daemon >/dev/null || fail "gnome-keyring-daemon is not installed"
printf %s iw-install-test | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
stopped_pids+=("$!")
secrets_ready() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}
wait_for 5 secrets_ready || fail "the private keyring did not start"
mkdir -p "$artifacts/install"
title='^Inkwarden$'
page_detail() {  # "shown" once the page draws more than its background
  convert "$1" -crop "+0+30" +repage -colorspace Gray -format '%[fx:standard_deviation > 0.02 ? 1 : 0]' info: |
    sed 's/^1$/shown/'
}
shoot() {  # shoot STYLE [VAR=VALUE...]: the window in STYLE, screenshot main-STYLE.png
  local style=$1 file=$artifacts/install/main-$1.png got window
  shift
  env INKWARDEN_DATA_DIR="$work/data-$style" "$@" "$root/usr/bin/inkwarden" >"$work/app.log" 2>&1 &
  app_pid=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --name "$title" 2>/dev/null | head -n 1) || true
  [[ -n $window ]] || fail "the installed app showed no window ($style)"
  local deadline=$((SECONDS + 15))
  while :; do
    import -window "$window" "$file" || fail "the screenshot could not be taken"
    got=$(window_style "$file")
    # The page's first paint is its bare background; its content follows.
    [[ $got == "$style" ]] && [[ $(page_detail "$file") == shown ]] && break
    ((SECONDS < deadline)) || fail "the installed app's window stayed $got where $style was asked for"
    sleep 0.3
  done
  kill -TERM "$app_pid"
  wait_for 15 app_ended || fail "the installed app did not end on SIGTERM"
  wait "$app_pid" || true
  app_pid=""
  log "$style: $file"
}
shoot light
# Without a settings portal GTK's own setting decides, here the theme's.
shoot dark GTK_THEME=Adwaita:dark
log "passed in $((SECONDS - started)) s"
