#!/usr/bin/env bash
# The server package's maintainer scripts, run against stand-ins of the
# system tools they call (nothing on this machine changes): a first install
# creates the user and the data folder and enables the unit; a second
# configure creates nothing again; removing masks the unit and purging keeps
# the data.
#
#   maintainer_scripts_test.sh SCRIPT_DIR
set -euo pipefail
scripts=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/iw-maintainer.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "maintainer-scripts: FAILED: $*" >&2; echo "--- calls:" >&2; cat "$work/calls" >&2; exit 1; }

mkdir "$work/bin"
: >"$work/calls"
for tool in adduser install deb-systemd-helper deb-systemd-invoke systemctl rm userdel deluser; do
  cat >"$work/bin/$tool" <<STUB
#!/bin/sh
echo "$tool \$*" >>"$work/calls"
# was-enabled: a unit never seen before counts as enabled, as the real one says.
exit 0
STUB
  chmod +x "$work/bin/$tool"
done
# getent answers from a file the stand-in adduser does not touch: the test
# sets whether the user exists.
cat >"$work/bin/getent" <<STUB
#!/bin/sh
echo "getent \$*" >>"$work/calls"
[ -e "$work/user-exists" ]
STUB
chmod +x "$work/bin/getent"
run() { PATH="$work/bin:$PATH" sh "$scripts/$1" "${@:2}" || fail "$1 $* ended with $?"; }
called() { grep -qxF -- "$1" "$work/calls"; }

run postinst configure
called "adduser --system --group --home /var/lib/inkwarden-server --no-create-home --gecos Inkwarden sync server inkwarden-server" ||
  fail "a first install did not create the system user"
if [[ ! -d /var/lib/inkwarden-server ]]; then
  called "install -d -m 0700 -o inkwarden-server -g inkwarden-server /var/lib/inkwarden-server" ||
    fail "a first install did not create the data folder for the user alone"
fi
called "deb-systemd-helper enable inkwarden-server.service" || fail "a first install did not enable the unit"

: >"$work/calls"
touch "$work/user-exists"
run postinst configure 0.2.0
if grep -q '^adduser' "$work/calls"; then fail "an upgrade created the user again"; fi

: >"$work/calls"
run prerm remove
run postrm remove
called "deb-systemd-helper mask inkwarden-server.service" || fail "removing the package did not mask the unit"

: >"$work/calls"
run postrm purge
called "deb-systemd-helper purge inkwarden-server.service" || fail "purging did not forget the unit"
if grep -qE '^(rm|userdel|deluser)' "$work/calls"; then fail "purging removed the data or the user"; fi
echo "maintainer-scripts: passed"
