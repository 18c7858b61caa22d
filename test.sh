#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: the C++ tests (ctest),
# the front end's unit tests, the end-to-end tests in the system's Chromium, and then the
# C++ tests again under AddressSanitizer+UBSan and ThreadSanitizer (scripts/sanitizers.sh), and the
# libFuzzer targets, built with clang and run for a few seconds each (scripts/build-fuzzers.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
bash scripts/install.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"

failed=()
export WYR_TEST_SUMMARY
WYR_TEST_SUMMARY=$(mktemp)
# The C++ tests get a private session bus with an unlocked keyring as their credential store,
# and a private audio server whose null sink they play into and capture from.
sh scripts/with-pulseaudio.sh sh scripts/with-keyring.sh bash scripts/run-ctest.sh build || failed+=("C++ tests")
(cd desktop/ui && npm run --silent test) || failed+=("front-end unit tests")
# The end-to-end tests get the private audio server too: one plays a slot into the sound card.
WYR_DECODER_BIN="$PWD/build/desktop/app/wyr-decoder" sh scripts/with-pulseaudio.sh bash scripts/run-e2e.sh ||
  failed+=("end-to-end tests")
# The real WebKitGTK window under a virtual display, in a throw-away home; the variables below
# only make WebKit run as root without a GPU and belong to tests, never to the program.
# It also replays one recorded slot, which the window's waterfall and tables must show.
smoke_home=$(mktemp -d)
mkdir -p desktop/ui/test-results "$smoke_home/replay"
cp libs/qv-core/tests/data/recordings/test_01.wav "$smoke_home/replay/231114_221315.wav"
in_smoke_window=(env HOME="$smoke_home" XDG_CONFIG_HOME="$smoke_home/config" XDG_DATA_HOME="$smoke_home/data"
  XDG_CACHE_HOME="$smoke_home/cache" XDG_RUNTIME_DIR="$smoke_home/run" WYR_TIME_SERVERS=127.0.0.1:9
  xvfb-run -a env WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1)
"${in_smoke_window[@]}" build/tools/window-smoke/window-smoke desktop/ui/test-results/window.png 3000 "$smoke_home/replay" ||
  failed+=("window smoke test")
# The page's browser storage must outlive the program: a second window finds what the first kept.
"${in_smoke_window[@]}" build/tools/window-smoke/window-smoke --storage || failed+=("window storage test")
rm -rf "$smoke_home"
sh scripts/with-pulseaudio.sh bash scripts/sanitizers.sh || failed+=("sanitizer tests")
# The fuzzers are built and each run briefly from its seed corpus; long runs are a developer's.
JOBS=$(nproc) sh scripts/build-fuzzers.sh 5 || failed+=("fuzzers")

cat "$WYR_TEST_SUMMARY" >&2
rm -f "$WYR_TEST_SUMMARY"
if ((${#failed[@]})); then
  echo "test.sh: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "test.sh: all tests passed"
