#!/usr/bin/env bash
# Installs what is missing, builds in release mode and starts the wizard. Quiet when all is well;
# when a step fails it says which, shows the end of that step's output and what to do.
set -uo pipefail
cd "$(dirname "$0")"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "run.sh: the wizard needs a graphical display; without one, run it as: xvfb-run -a ./run.sh" >&2
  exit 1
fi

log=$(mktemp "${TMPDIR:-/tmp}/brennixico-run.XXXXXX")
trap 'rm -f "$log"' EXIT

# step DESCRIPTION ADVICE COMMAND...: runs COMMAND with its output kept aside, shown on failure.
step() {
  local what=$1 advice=$2
  shift 2
  if ! "$@" >"$log" 2>&1; then
    echo "run.sh: $what failed; the end of its output:" >&2
    echo "----" >&2
    # A failed build: from the first failing command on (the compiler's error lines); else the end.
    if grep -q '^FAILED: ' "$log"; then
      sed -n '/^FAILED: /,$p' "$log" | head -n 60 >&2
    else
      tail -n 40 "$log" >&2
    fi
    echo "----" >&2
    echo "run.sh: $advice" >&2
    exit 1
  fi
}

step "installing the packages the wizard needs (scripts/deps.sh)" \
  "Check that this machine can reach Debian's package archive and that you may use sudo, then run ./run.sh again." \
  ./scripts/deps.sh run
step "configuring the build (cmake --preset release)" \
  "Remove the folder build/release and run ./run.sh again; if it still fails, please report the lines above." \
  cmake --preset release
step "building the wizard (cmake --build --preset release)" \
  "This is a fault in the program's sources or in your compiler: please report the lines above, with the output of 'c++ --version'." \
  cmake --build --preset release -j "$(nproc)"

exec build/release/main/brennixico "$@"
