#!/usr/bin/env bash
# Installs what is missing, builds with ASan + UBSan, runs every test, runs the threaded ones
# again under ThreadSanitizer, then fuzzes each parser briefly.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh test

# Every temporary file of this run lives in one folder, removed however the run ends.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/brennixico-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

jobs=${BRX_JOBS:-$(nproc)}
# The fixtures live in the repository; BRX_FIXTURES may point the tests at another copy.
fixtures=$(cd "${BRX_FIXTURES:-tests/fixtures}" 2>/dev/null && pwd || true)
[[ -n "$fixtures" ]] || { echo "test.sh: the fixtures folder ${BRX_FIXTURES:-tests/fixtures} is missing" >&2; exit 1; }

cmake --preset asan -DBRX_FIXTURES="$fixtures" >/dev/null
cmake --build --preset asan -j "$jobs"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/asan --output-on-failure -j "$jobs"
# Window frames exist only under a window manager: this test runs (and is skipped above) on a
# virtual display of its own under xvfb-run, with openbox started (tests/pages/run_with_wm.sh).
BRX_WM_TESTS=1 ctest --test-dir build/asan -R '^pages_wm_test$' --output-on-failure

# The tests of threaded code (CTest label `threads`) again, built with ThreadSanitizer: the tsan
# preset builds only their programs and what they run, and any report fails the test. Reports go
# to build/tsan/reports/, as a program under test may be catching its own standard error.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
rm -rf build/tsan/reports && mkdir -p build/tsan/reports
if ! ctest --preset tsan -j "$jobs"; then
  for report in build/tsan/reports/*; do
    [[ -f "$report" ]] && head -n 60 "$report" >&2
  done
  echo "test.sh: a threaded test failed under ThreadSanitizer; reports: build/tsan/reports/" >&2
  exit 1
fi

# What run.sh builds, built the same way (warnings as errors here, so we meet a new warning before
# a user does), then started once: the first page must show and Cancel must end the program.
cmake --preset release-check >/dev/null
cmake --build --preset release-check -j "$jobs"
smoke=$(timeout 60 build/release-check/main/brennixico --smoke-test 2>&1) || {
  echo "$smoke" >&2
  echo "test.sh: the release build of the wizard did not start and end cleanly" >&2
  exit 1
}
echo "$smoke" | grep -F "first page shown"

# Hostile and oversized pictures of every format, and honest ones at the limits, through the
# release CLI (the wizard's icon in scale and crop mode, and the default icon set), and hostile
# cursors and animated cursors through info, check, render and convert: each must end within 5 s
# of processor time and 1.5 GB, with an output or with exactly one line of ours.
pictures=$scratch/hostile
/usr/bin/python3 tests/hostile/make_hostile.py "$pictures" --large --fixtures "$fixtures"
if ! /usr/bin/python3 tests/hostile/check_limits.py build/release-check/cli/brennixico-cli \
      "$pictures" --check > build/release-check/limits.log 2>&1; then
  grep -F -- '<--' build/release-check/limits.log >&2 || tail -n 20 build/release-check/limits.log >&2
  echo "test.sh: a picture broke the time, memory or message limits" >&2
  exit 1
fi
rm -rf "$pictures"
echo "hostile and large pictures: every conversion within the limits"

# The release thumbnailer's memory limit, which the sanitizer builds go without, and its alarm.
/usr/bin/python3 tests/thumbnailer/check_release_limits.py \
  build/release-check/thumbnailer/brennixico-thumbnailer "$scratch/thumbnailer"
rm -rf "$scratch/thumbnailer"

# Fuzzing: each target runs for BRX_FUZZ_SECONDS (40 by default) from its seeds. The fuzz build
# stops at the first sanitizer report of any kind, so every finding fails the run and its input
# is kept under build/fuzz/findings/.
seconds=${BRX_FUZZ_SECONDS:-40}
if [[ "$seconds" -gt 0 ]]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  findings=$PWD/build/fuzz/findings
  while read -r target rest; do
    [[ -n "$target" && "$target" != \#* ]] || continue
    read -r -a seeds <<< "$rest"
    corpus=$scratch/corpus-$target
    mkdir -p "$corpus" "$findings/$target"
    for folder in "${seeds[@]}"; do
      # Replaced after the line is split, so a fixtures path may hold spaces.
      folder=${folder//@FIXTURES@/$fixtures}
      if [[ -d "$folder" ]]; then cp -r "$folder"/. "$corpus"/; fi
    done
    echo "fuzzing $target for ${seconds}s"
    log=build/fuzz/$target.log
    # An input that runs past 10 seconds is a hang, and a finding.
    if ! "build/fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
          -artifact_prefix="$findings/$target/" "$corpus" 2> "$log"; then
      tail -n 40 "$log" >&2
      echo "test.sh: $target found a fault; its input is kept:" >&2
      sed -n 's/.*Test unit written to \(.*\)$/  \1/p' "$log" >&2
      echo "  (replay: build/fuzz/fuzz/$target FILE; the whole log: $log)" >&2
      exit 1
    fi
    grep -E 'stat::number_of_executed_units' "$log" || true
    rm -rf "$corpus"
  done < fuzz/targets.txt
fi
echo "all tests passed"
