#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: the C++ tests (ctest),
# the front end's unit tests, the end-to-end tests in the system's Chromium, the window smoke
# tests, and then the C++ tests again under AddressSanitizer+UBSan and ThreadSanitizer
# (scripts/sanitizers.sh), and the libFuzzer targets, built with clang and run for a few seconds
# each (scripts/build-fuzzers.sh). At the end a table gives each stage's wall and CPU seconds and
# its status (scripts/stage.sh); the lines also stay in the file WYR_STAGE_TIMES names, if set.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
export WYR_TEST_SUMMARY WYR_STAGE_TIMES
WYR_TEST_SUMMARY=$(mktemp)
kept_times=${WYR_STAGE_TIMES:-}
WYR_STAGE_TIMES=${kept_times:-$(mktemp)}
background=$(mktemp -d)
started=$(date +%s)
finish() {
  status=$?
  cat "$WYR_TEST_SUMMARY" >&2
  bash scripts/stage.sh --table >&2
  echo "test.sh: $(($(date +%s) - started)) s in all" >&2
  rm -rf "$WYR_TEST_SUMMARY" "$background"
  [ -n "$kept_times" ] || rm -f "$WYR_STAGE_TIMES"
  exit "$status"
}
trap finish EXIT
stage() { bash scripts/stage.sh "$@"; }
# Ninja schedules a build's units better than make and starts no shell per unit; a build folder
# made earlier keeps the generator it was made with.
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}

stage install bash scripts/install.sh
stage configure cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
stage build cmake --build build -j"$(nproc)"

failed=()

# The end-to-end tests get the private audio server too: one plays a slot into the sound card.
WYR_DECODER_BIN="$PWD/build/desktop/app/wyr-decoder" stage "end-to-end tests" sh scripts/with-pulseaudio.sh \
  bash scripts/run-e2e.sh || failed+=("end-to-end tests")
# The tests that hold a real device's timing to a few milliseconds run next, while nothing else
# runs: on a small machine even a build at the lowest priority makes the audio server late. They
# run one at a time, as they share that server.
CMAKE_BUILD_PARALLEL_LEVEL=1 stage "real-time C++ tests" sh scripts/with-pulseaudio.sh sh scripts/with-keyring.sh \
  bash scripts/run-ctest.sh build -L '^real-time$' || failed+=("real-time C++ tests")
# The sanitizer and fuzzer builds compile beside the plain build's C++ and front-end tests,
# which spend much of their time waiting on real time (a program starting, a slot playing), so
# the builds take the cores those tests leave idle. At the lowest priority they get under 2 % of
# a core a test wants, yet never starve: their test discovery has a time limit. The end-to-end
# tests run before them, alone: a browser's page on a loaded machine misses its waits. Each
# build leaves its status in a file of its own; its output is shown when the stage that needs it
# begins.
(
  for sanitizer in address thread; do
    status=0
    nice -n 19 bash scripts/sanitizers.sh build "$sanitizer" >"$background/$sanitizer.log" 2>&1 || status=$?
    echo "$status" >"$background/$sanitizer.status"
  done
  status=0
  JOBS=$(nproc) nice -n 19 bash scripts/stage.sh "fuzzer build" sh scripts/build-fuzzers.sh \
    >"$background/fuzzers.log" 2>&1 || status=$?
  echo "$status" >"$background/fuzzers.status"
) &
# Waits for the background build NAME and shows its output; fails if the build failed.
built() {
  while [ ! -f "$background/$1.status" ]; do sleep 1; done
  cat "$background/$1.log"
  [ "$(cat "$background/$1.status")" -eq 0 ]
}

# The C++ tests get a private session bus with an unlocked keyring as their credential store,
# and a private audio server whose null sink they play into and capture from.
stage "C++ tests" sh scripts/with-pulseaudio.sh sh scripts/with-keyring.sh bash scripts/run-ctest.sh build -LE '^real-time$' ||
  failed+=("C++ tests")
stage "front-end unit tests" sh -c 'cd desktop/ui && npm run --silent test' || failed+=("front-end unit tests")
# The real WebKitGTK window under a virtual display, in a throw-away home; the variables below
# only make WebKit run as root without a GPU and belong to tests, never to the program.
# It also replays one recorded slot, which the window's waterfall and tables must show.
smoke_home=$(mktemp -d)
mkdir -p desktop/ui/test-results "$smoke_home/replay"
cp libs/qv-core/tests/data/recordings/test_01.wav "$smoke_home/replay/231114_221315.wav"
in_smoke_window=(env HOME="$smoke_home" XDG_CONFIG_HOME="$smoke_home/config" XDG_DATA_HOME="$smoke_home/data"
  XDG_CACHE_HOME="$smoke_home/cache" XDG_RUNTIME_DIR="$smoke_home/run" WYR_TIME_SERVERS=127.0.0.1:9
  xvfb-run -a env WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1)
stage "window smoke test" "${in_smoke_window[@]}" build/tools/window-smoke/window-smoke \
  desktop/ui/test-results/window.png 3000 "$smoke_home/replay" || failed+=("window smoke test")
# The page's browser storage must outlive the program: a second window finds what the first kept.
stage "window storage test" "${in_smoke_window[@]}" build/tools/window-smoke/window-smoke --storage ||
  failed+=("window storage test")
rm -rf "$smoke_home"
# The support desk in the real window against a local ticket service, in a fresh home with a
# keyring of its own, which signing in fills, and a sound server, so that no missing sound card
# covers the pages. A window process that is still ending may write into the home as it goes.
mkdir -p "$smoke_home"
stage "window support test" sh scripts/with-pulseaudio.sh sh scripts/with-keyring.sh "${in_smoke_window[@]}" \
  build/tools/window-smoke/window-smoke --support desktop/ui/test-results/window-support ||
  failed+=("window support test")
rm -rf "$smoke_home" || true

for sanitizer in address thread; do
  if built "$sanitizer"; then
    sh scripts/with-pulseaudio.sh bash scripts/sanitizers.sh test "$sanitizer" || failed+=("$sanitizer sanitizer tests")
  else
    failed+=("$sanitizer sanitizer build")
  fi
done
# The fuzzers each run briefly from their seed corpus; long runs are a developer's.
if built fuzzers; then
  JOBS=$(nproc) stage "fuzzer runs" sh scripts/build-fuzzers.sh 5 || failed+=("fuzzers")
else
  failed+=("fuzzer build")
fi

if ((${#failed[@]})); then
  echo "test.sh: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "test.sh: all tests passed"
