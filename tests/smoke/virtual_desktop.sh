# Sourced by the tests that run the real app on a virtual display:
#
#   source virtual_desktop.sh NAME "$0" "$@"
#
# NAME prefixes the log lines. Re-runs the calling script on a private session
# bus (a second launch finds the first instance there, and nothing reaches the
# caller's own desktop), then starts Xvfb and points HOME and the XDG folders
# into a temporary folder $work that is removed on exit. Gives log, fail,
# wait_for, app_running and app_ended; the caller sets app_pid.
# Exits 77 (skipped) only when Xvfb is not installed.

vd_name=$1
shift

if ! command -v Xvfb >/dev/null; then
  echo "SKIPPED: Xvfb is not installed, so there is no display to run the app on (apt-get install xvfb xauth)."
  exit 77
fi
command -v dbus-run-session >/dev/null || { echo "$vd_name: FAILED: dbus-run-session is not installed" >&2; exit 1; }

if [[ -z ${IW_VIRTUAL_DESKTOP_BUS:-} ]]; then
  exec env IW_VIRTUAL_DESKTOP_BUS=1 dbus-run-session -- "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/iw-$vd_name.XXXXXX")
xvfb_pid=""
app_pid=""
stopped_pids=()
cleanup() {
  for pid in "${stopped_pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  if [[ -n $app_pid ]]; then kill -KILL "$app_pid" 2>/dev/null || true; fi
  if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  # The web view's own processes may still be writing their shader cache for a
  # moment after the app is gone; a folder left behind must not fail the test.
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work" 2>/dev/null; } || true
}
trap cleanup EXIT

log() { echo "$vd_name: $*"; }
fail() {
  echo "$vd_name: FAILED: $*" >&2
  if [[ -s $work/app.log ]]; then
    echo "--- output of the app:" >&2
    cat "$work/app.log" >&2
  fi
  exit 1
}
# wait_for SECONDS COMMAND...: polls until COMMAND succeeds or time runs out.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
app_running() { kill -0 "$app_pid" 2>/dev/null && [[ $(ps -o stat= -p "$app_pid" 2>/dev/null) != Z* ]]; }
app_ended() { ! app_running; }

# -displayfd picks a free display number and reports it once the server is
# ready to take clients.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 20 test -s "$work/display" || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
export DISPLAY=":$(head -n 1 "$work/display")"
log "virtual display $DISPLAY"

mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export HOME=$work/home
export XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
export XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/runtime
export GDK_BACKEND=x11
unset WAYLAND_DISPLAY
# The private bus carries no accessibility service; asking for it only adds
# warnings to the log.
export GTK_A11Y=none
# Services the private bus starts on demand (a keyring daemon, say) get the
# bus's own environment, from before HOME moved: without this they would keep
# their files in the caller's home.
dbus-update-activation-environment HOME XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR \
  DISPLAY GDK_BACKEND GTK_A11Y 2>/dev/null || true
