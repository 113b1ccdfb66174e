#!/bin/sh
# Runs a command against a private, unlocked gnome-keyring on a private D-Bus
# session bus, so tests never touch the user's own keyring:
#
#   host/platform/with_keyring.sh ./iw_platform_tests --gtest_filter='Libsecret*'
#
# The keyring lives in a fresh temporary HOME that is removed afterwards. The
# command sees IW_TEST_KEYRING=1. The exit status is the command's own, or 1
# when the keyring could not be started.
set -eu

if [ "$#" -eq 0 ]; then
  echo "usage: with_keyring.sh command [argument...]" >&2
  exit 2
fi

home=$(mktemp -d "${TMPDIR:-/tmp}/iw-keyring.XXXXXX")
trap 'rm -rf "$home"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -m 700 "$home/run"

# A bus that starts no services on demand. With the standard session
# configuration a client could start a second, locked keyring daemon, and an
# unlock prompt would start gcr-prompter, which waits for an answer forever
# when a display (Xvfb, or the developer's own) is at hand. Here every prompt
# fails at once, the way a cancelled one does.
cat >"$home/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$home/run</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF

# The XDG variables are replaced as well: with the caller's XDG_RUNTIME_DIR the
# daemon would find and join an already running keyring, and with its
# XDG_DATA_HOME it would open the caller's keyring files.
status=0
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u GNOME_KEYRING_CONTROL \
  HOME="$home" XDG_RUNTIME_DIR="$home/run" IW_TEST_KEYRING=1 \
  dbus-run-session --config-file="$home/bus.conf" -- sh -c '
    # The password unlocks (and on this first run creates) the login keyring,
    # which becomes the default collection. The daemon stays in the foreground
    # as our child so that it is stopped and reaped here, not left to whoever
    # inherits orphans.
    printf %s "iw-test-keyring" |
      gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
    daemon=$!
    stop_daemon() { kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true; }
    # The daemon takes its bus name only after it has opened the keyring; a
    # command that started earlier would find no Secret Service.
    tries=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
        string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
      tries=$((tries + 1))
      if [ "$tries" -ge 250 ] || ! kill -0 "$daemon" 2>/dev/null; then
        echo "with_keyring.sh: gnome-keyring-daemon did not take org.freedesktop.secrets within 5 s" >&2
        stop_daemon
        exit 1
      fi
      sleep 0.02
    done
    status=0
    "$@" || status=$?
    stop_daemon
    exit "$status"
  ' with_keyring "$@" || status=$?
exit "$status"
