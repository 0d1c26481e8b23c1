#!/usr/bin/env bash
# Installs what is missing, builds in release mode and starts the wizard.
set -euo pipefail
cd "$(dirname "$0")"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "run.sh: the wizard needs a graphical display; without one, run it as: xvfb-run -a ./run.sh" >&2
  exit 1
fi
./scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
if [[ -x build/release/app/brennixico ]]; then
  exec build/release/app/brennixico "$@"
fi
exec build/release/cli/brennixico-cli --help
