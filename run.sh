#!/usr/bin/env bash
# Installs what is needed, builds the program and starts it (without a display: --headless).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
# Build messages go to the error stream, so standard output is the program's own.
{
  bash scripts/install.sh
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
  cmake --build build -j"$(nproc)" --target wyr-decoder
} >&2
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  set -- --headless "$@"
fi
exec build/desktop/app/wyr-decoder "$@"
