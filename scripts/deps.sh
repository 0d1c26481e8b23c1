#!/usr/bin/env bash
# Installs the Debian packages of a set, and only those missing; quiet when none is.
#
#   scripts/deps.sh run    what ./run.sh needs to build and start the wizard
#   scripts/deps.sh test   that, and what ./test.sh needs: the test and benchmark libraries, clang
#                          with its sanitizer runtime, a virtual display with a window manager, and
#                          the outside programs the tests compare our files with
set -euo pipefail

usage() { echo "usage: scripts/deps.sh run|test" >&2; exit 2; }
[[ $# -eq 1 ]] || usage

run=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins qt6-translations-l10n
  # lrelease, and the CMake package that finds it, for the wizard's translations
  qt6-l10n-tools qt6-tools-dev
  libwmf-dev libemf2svg-dev libpng-dev libjpeg-dev libdeflate-dev libopenjp2-7-dev libgif-dev
  # Chinese, Japanese and Korean file names and texts drawn in the wizard
  fonts-wqy-microhei
)
test=(
  "${run[@]}"
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the fuzz build; its sanitizer runtime is chosen below from the installed clang
  clang
  # the window tests: a virtual display, a window manager and xprop to wait for it
  xvfb xauth openbox x11-utils libxcb1-dev
  # readers and writers to compare with; man, gzip and the validators judge the installed files
  imagemagick icoutils icnsutils python3-pil python3-pefile libjpeg-turbo-progs
  help2man desktop-file-utils appstream man-db time
  # tests/fixtures/libraries/make_fixtures.py writes the PE fixtures with windres and ld
  binutils-mingw-w64
  parallel bubblewrap
  # the shells whose completions the tests load and run
  zsh fish
)

case $1 in
  run) wanted=("${run[@]}") ;;
  test) wanted=("${test[@]}") ;;
  *) usage ;;
esac

installed() { [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true) == "install ok installed" ]]; }

# One query for the whole set: a package it does not list (never installed) is missing too.
declare -A present=()
while read -r name state; do
  [[ $state == "install ok installed" ]] && present[${name%%:*}]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for p in "${wanted[@]}"; do
  [[ -n "${present[$p]:-}" ]] || missing+=("$p")
done

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
updated=0
install() {
  echo "Installing: $*" >&2
  if [[ $updated -eq 0 ]]; then
    "${sudo_cmd[@]}" apt-get update -qq >/dev/null
    updated=1
  fi
  # Waits for another apt run on this machine to finish rather than failing at once.
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "$@" >/dev/null
}

[[ ${#missing[@]} -eq 0 ]] || install "${missing[@]}"

# The sanitizer runtime that goes with the installed clang: its own package since clang 14 on
# Debian, part of the common package before that.
if [[ $1 == test ]]; then
  major=$(clang -dumpversion | cut -d. -f1)
  runtime=""
  for candidate in "libclang-rt-$major-dev" "libclang-common-$major-dev"; do
    if installed "$candidate"; then runtime=$candidate; break; fi
  done
  if [[ -z "$runtime" ]]; then
    if [[ $updated -eq 0 ]]; then "${sudo_cmd[@]}" apt-get update -qq >/dev/null; updated=1; fi
    for candidate in "libclang-rt-$major-dev" "libclang-common-$major-dev"; do
      if apt-cache show --no-all-versions "$candidate" >/dev/null 2>&1; then
        runtime=$candidate
        break
      fi
    done
    [[ -n "$runtime" ]] || { echo "deps.sh: no sanitizer runtime found for clang $major" >&2; exit 1; }
    install "$runtime"
  fi
fi
