#!/usr/bin/env bash
# Installs what is missing, builds with ASan + UBSan, runs every test, then fuzzes each parser briefly.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh

jobs=${BRX_JOBS:-$(nproc)}
fixtures=$(cd ../shared/fixtures 2>/dev/null && pwd || true)
[[ -n "$fixtures" ]] || { echo "test.sh: ../shared/fixtures is missing" >&2; exit 1; }

cmake --preset asan -DBRX_FIXTURES="$fixtures" >/dev/null
cmake --build --preset asan -j "$jobs"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/asan --output-on-failure -j "$jobs"
# Window frames exist only under a window manager: this test runs (and is skipped above) on a
# virtual display of its own under xvfb-run, with openbox started (tests/pages/run_with_wm.sh).
BRX_WM_TESTS=1 ctest --test-dir build/asan -R '^pages_wm_test$' --output-on-failure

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
# release CLI in scale and crop mode: each must end within 5 s of processor time and 1.5 GB, with an icon or with
# exactly one line of ours.
pictures=$(mktemp -d)
/usr/bin/python3 tests/hostile/make_hostile.py "$pictures" --large --fixtures "$fixtures"
if ! /usr/bin/python3 tests/hostile/check_limits.py build/release-check/cli/brennixico-cli \
      "$pictures" --check > build/release-check/limits.log 2>&1; then
  grep -F -- '<--' build/release-check/limits.log >&2 || tail -n 20 build/release-check/limits.log >&2
  echo "test.sh: a picture broke the time, memory or message limits" >&2
  rm -rf "$pictures"; exit 1
fi
rm -rf "$pictures"
echo "hostile and large pictures: every conversion within the limits"

# Fuzzing: each target runs for BRX_FUZZ_SECONDS (40 by default) from its seeds; any finding fails.
seconds=${BRX_FUZZ_SECONDS:-40}
if [[ "$seconds" -gt 0 ]]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  while read -r target seeds; do
    [[ -n "$target" && "$target" != \#* ]] || continue
    corpus=$(mktemp -d)
    for folder in ${seeds//@FIXTURES@/$fixtures}; do
      if [[ -d "$folder" ]]; then cp -r "$folder"/. "$corpus"/; fi
    done
    echo "fuzzing $target for ${seconds}s"
    # An input that runs past 10 seconds is a hang, and a finding.
    if ! "build/fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
          -artifact_prefix="build/fuzz/$target-" "$corpus" 2> "build/fuzz/$target.log"; then
      tail -n 40 "build/fuzz/$target.log" >&2
      echo "test.sh: $target found a fault" >&2
      rm -rf "$corpus"; exit 1
    fi
    grep -E 'stat::number_of_executed_units' "build/fuzz/$target.log" || true
    rm -rf "$corpus"
  done < fuzz/targets.txt
fi
echo "all tests passed"
