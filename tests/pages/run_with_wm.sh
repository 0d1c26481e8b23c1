#!/usr/bin/env bash
# Runs a window test program on a virtual X server of its own, with openbox managing its windows:
#   BRX_WM_TESTS=1 tests/pages/run_with_wm.sh PROGRAM [ARGS]
# Without BRX_WM_TESTS=1 it runs nothing and reports a skip (exit 77), so a plain ctest run, whose
# windows are offscreen, passes over the test. It never touches the user's own display.
set -uo pipefail

[[ "${BRX_WM_TESTS:-}" == 1 ]] || {
  echo "skipped: window manager tests run only with BRX_WM_TESTS=1 (test.sh)"
  exit 77
}

# Status of a display that could not be set up, as opposed to a test that failed.
no_display=75

if [[ -z "${BRX_WM_INSIDE:-}" ]]; then
  for tool in xvfb-run openbox xprop; do
    command -v "$tool" >/dev/null || { echo "run_with_wm.sh: $tool is not installed" >&2; exit 1; }
  done
  # xvfb-run keeps the display's key in a folder of ours, out of reach of whatever tidies the
  # temporary folder: losing it would lock us out and stop xvfb-run before it ends the server.
  # The status comes back through a file, as xvfb-run puts its own in its place when its clean-up
  # fails.
  results=$(mktemp -d)
  trap 'rm -rf "$results"' EXIT
  # Virtual displays that other programs start or tidy away at the same moment can take the
  # display from under us; such a display is given up for a fresh one. A failed test is not
  # retried.
  for _ in 1 2 3; do
    rm -f "$results/status"
    TMPDIR=$results BRX_WM_INSIDE=$results xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
    status=$?
    [[ -f "$results/status" ]] && status=$(<"$results/status")
    [[ $status -eq $no_display ]] || exit "$status"
    echo "run_with_wm.sh: the virtual display could not be used" >&2
  done
  echo "run_with_wm.sh: no usable virtual display in three tries" >&2
  exit 1
fi

finish() {
  echo "$1" >"$BRX_WM_INSIDE/status"
  exit "$1"
}

scratch=$(mktemp -d)
wm=
stop_wm() {
  [[ -n "$wm" ]] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
  rm -rf "$scratch"
}
trap stop_wm EXIT
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$scratch}
# Our own copy of the display's key, so that nothing tidying the temporary folder locks us out.
cp "${XAUTHORITY:-}" "$scratch/Xauthority" 2>/dev/null && export XAUTHORITY=$scratch/Xauthority
if ! xprop -root >/dev/null 2>&1; then
  echo "run_with_wm.sh: cannot open $DISPLAY" >&2
  finish $no_display
fi

openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
wm=$!

# A window manager announces itself on the root window, and openbox sets up its desktops just
# before it starts managing windows; wait up to 30 s for both.
wm_running() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' &&
    xprop -root _NET_NUMBER_OF_DESKTOPS 2>/dev/null | grep -q '= [1-9]'
}
for _ in $(seq 300); do
  wm_running && break
  kill -0 "$wm" 2>/dev/null || break
  sleep 0.1
done
if ! wm_running; then
  grep -v 'menu file' "$scratch/openbox.log" >&2
  echo "run_with_wm.sh: openbox did not start on $DISPLAY" >&2
  finish $no_display
fi

QT_QPA_PLATFORM=xcb "$@"
finish $?
