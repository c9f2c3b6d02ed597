#!/usr/bin/env bash
# Builds the program (Release, into build/) after installing any missing Debian packages, then
# runs it with the given arguments:
#   ./run.sh app [PATH...]                       the desktop application, with files or folders
#   ./run.sh convert -o out ~/Pictures/phone     heicconv, with any other first word
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source scripts/setup.sh

install_packages "${BUILD_PACKAGES[@]}"
configure_build build -DCMAKE_BUILD_TYPE=Release >&2
if [ "${1:-}" = "app" ]; then
  shift
  cmake --build build --target brivant-heic-converter >&2
  exec build/bin/brivant-heic-converter "$@"
fi
cmake --build build --target heicconv >&2
exec build/bin/heicconv "$@"
