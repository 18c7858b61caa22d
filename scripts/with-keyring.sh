#!/bin/sh
# Runs a command inside a private D-Bus session that has an unlocked
# gnome-keyring as its Secret Service, so that tests can use a real
# credential store:  scripts/with-keyring.sh ctest --test-dir build
# The keyring lives in a temporary folder that is removed afterwards; the
# command's exit status is passed on.
set -eu
WYR_KEYRING_HOME=$(mktemp -d)
export WYR_KEYRING_HOME
status=0
dbus-run-session -- sh -c '
  printf pass | XDG_DATA_HOME="$WYR_KEYRING_HOME" \
    gnome-keyring-daemon --unlock --components=secrets >/dev/null
  # The daemon outlives the session bus unless it is ended here.
  keyring_pid=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID \
    string:org.freedesktop.secrets 2>/dev/null | awk "{print \$2}") || keyring_pid=
  unset WYR_KEYRING_HOME
  status=0
  "$@" || status=$?
  if [ -n "$keyring_pid" ]; then kill "$keyring_pid" 2>/dev/null || true; fi
  exit "$status"' with-keyring "$@" || status=$?
rm -rf "$WYR_KEYRING_HOME"
exit "$status"
