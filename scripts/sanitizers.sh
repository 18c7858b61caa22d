#!/usr/bin/env bash
# Builds the C++ tests under the sanitizers and runs them: AddressSanitizer with UBSan over every
# test (build-asan), ThreadSanitizer over every test whose label does not say `single-threaded` (build-tsan;
# the label convention is in the top-level CMakeLists.txt, and that build leaves those tests'
# programs out). Expects ./test.sh's installation; reuses the front end that build/ has built.
#   scripts/sanitizers.sh [build|test] [address] [thread]
# build only builds, test only runs what an earlier build built, and neither does both; both
# sanitizers when none is named. Each build and each run is a stage of scripts/stage.sh.
# CMAKE_BUILD_PARALLEL_LEVEL sets the number of compile and test jobs (default: all cores).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
# As in test.sh: Ninja for a new build folder.
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
steps=(build test)
case "${1:-}" in
  build | test) steps=("$1"); shift ;;
esac
sanitizers=("$@")
((${#sanitizers[@]})) || sanitizers=(address thread)

# The options hold for the build too: test discovery runs the test programs.
supp="$root/tools/sanitizers"
export ASAN_OPTIONS="detect_leaks=1:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="suppressions=$supp/tsan.supp:second_deadlock_stack=1:print_suppressions=0"

failed=()
for sanitizer in "${sanitizers[@]}"; do
  case "$sanitizer" in
    # Four of the recordings decode under AddressSanitizer, the first, the ninth and the two from
    # other stations: each takes a busy slot through the same decoder paths at some twenty CPU
    # seconds there, and the plain run compares all of them with their lists.
    address) dir=build-asan
      selection=(-E "^Recordings/Recording\\..*/test_(0[2-8]|1[0-2])") ;;
    # The recordings decode at one thread and take minutes under ThreadSanitizer, and so do the
    # replays of recordings through the receive engine (its threads are covered by the live tests).
    # Of the decoder's own tests, those that share out work across the pool stay (one and eight
    # threads, two decodes on one pool, a throwing callback); the others, the a-priori hypotheses'
    # weak slots among them, run the same pool on other signals and are left to the plain and
    # AddressSanitizer runs. The data link's sound path is one thread playing through the audio
    # server in real time; it stays in the other runs, as does the two-driver simulation, minutes
    # of one thread's signal processing, and the ADIF import of ten thousand records, which reads
    # and stores them on the test's own thread.
    thread) dir=build-tsan
      selection=(-LE single-threaded -E "^(Recordings/|Ap/|Replay\\.|DecodeJoint\\.|DecodeHistory\\.|DecodeFt4\\.|CallHashes\\.|UnpackOfRandomPayloads\\.|LinkSoundPath\\.|LinkDriverSimulation\\.|AdifImportTest\\.ALargeCharacterCountedFile|DecodeSlot\\.(ShortAndLong|PureNoise|SnrOf|SnrFollows|Subtraction|StrongPair|TwentySeparated|CallbackSees))") ;;
    *) echo "sanitizers.sh: unknown sanitizer '$sanitizer' (address or thread)" >&2; exit 2 ;;
  esac
  if [[ " ${steps[*]} " == *" build "* ]]; then
    echo "sanitizers.sh: $sanitizer: building in $dir"
    [[ -f build/CMakeCache.txt ]] || cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
    if ! cmake --build build --target wyr_ui -j"$jobs" ||
       ! cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DWYR_SANITIZE="$sanitizer" \
           -DWYR_UI_PREBUILT="$root/build/desktop/ui" >/dev/null ||
       ! bash scripts/stage.sh "$sanitizer build" cmake --build "$dir" -j"$jobs"; then
      failed+=("$sanitizer build")
      continue
    fi
  fi
  if [[ " ${steps[*]} " == *" test "* ]]; then
    echo "sanitizers.sh: $sanitizer: running the tests"
    # A first run has no timings of its own: ctest then starts the tests in their order, and a
    # long one started last leaves the other cores idle. The plain build's timings rank them.
    costs=Testing/Temporary/CTestCostData.txt
    if [[ ! -f "$dir/$costs" && -f "build/$costs" ]]; then
      mkdir -p "$dir/Testing/Temporary"
      cp "build/$costs" "$dir/$costs"
    fi
    bash scripts/stage.sh "$sanitizer tests" sh scripts/with-keyring.sh \
      bash scripts/run-ctest.sh "$dir" --timeout 900 "${selection[@]}" || failed+=("$sanitizer tests")
  fi
done

if ((${#failed[@]})); then
  echo "sanitizers.sh: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "sanitizers.sh: clean"
