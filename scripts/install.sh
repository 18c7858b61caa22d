#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12: the Debian packages
# (only those missing) and the front end's npm packages. Safe to run again.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config ccache gzip clang libclang-rt-14-dev mold
  libboost1.74-dev libfftw3-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev
  libsqlite3-dev sqlite3 libfmt-dev portaudio19-dev libasound2-dev libudev-dev libsecret-1-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  chromium xvfb xauth gnome-keyring libsecret-tools dbus dbus-x11
  pulseaudio pulseaudio-utils libasound2-plugins
  chrony
  libhamlib-utils flrig socat
  # The UDP input's multicast test runs in a network namespace of its own (unshare, ip).
  util-linux iproute2
  # Speech for the alerts; sox measures what they play in the tests; of wsjtx the tests run only
  # udp_daemon, a listener of the WSJT-X protocol that prints what it hears, and
  # message_aggregator, whose window they drive on a private X server (through XTest).
  espeak-ng sox wsjtx libx11-dev libxtst-dev
  # The end-to-end test of the maker's site makes its CA with the openssl program.
  openssl
  # qpdf checks the award certificates' PDF files.
  qpdf
  # gnuplot draws the data link's curves (tools/link-bench).
  gnuplot-nox
  # The relay client's tests talk to a fake phone written on libsodium, apart from our own crypto.
  libsodium-dev
  # zbarimg reads the phone companion's pairing code from a screenshot, as a phone's camera would.
  zbar-tools
)
command -v node >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "install.sh: missing packages: ${missing[*]}; run as root, or install sudo" >&2
      exit 1
    fi
    as_root=(sudo)
  fi
  echo "install.sh: installing ${missing[*]}"
  "${as_root[@]}" apt-get update
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi

# npm records each install in node_modules/.package-lock.json; reinstall only when the lock is newer.
ui="$root/desktop/ui"
if [ ! -f "$ui/node_modules/.package-lock.json" ] || [ "$ui/package-lock.json" -nt "$ui/node_modules/.package-lock.json" ]; then
  (cd "$ui" && npm ci --no-audit --no-fund)
fi
