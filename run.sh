#!/usr/bin/env bash
# Installs what is missing, builds in release mode and starts the wizard.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
if [[ -x build/release/app/brennixico ]]; then
  exec build/release/app/brennixico "$@"
fi
exec build/release/cli/brennixico-cli --help
