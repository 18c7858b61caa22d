#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: the C++ tests (ctest),
# the front end's unit tests and the end-to-end tests in the system's Chromium.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
bash scripts/install.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"

failed=()
# The C++ tests get a private session bus with an unlocked keyring as their credential store.
sh scripts/with-keyring.sh ctest --test-dir build --output-on-failure -j"$(nproc)" || failed+=("C++ tests")
(cd desktop/ui && npm run --silent test) || failed+=("front-end unit tests")
(cd desktop/ui && WYR_DECODER_BIN="$PWD/../../build/desktop/app/wyr-decoder" npm run --silent e2e) || failed+=("end-to-end tests")

if ((${#failed[@]})); then
  echo "test.sh: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "test.sh: all tests passed"
