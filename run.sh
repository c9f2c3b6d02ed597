#!/usr/bin/env bash
# Builds heicconv (Release, into build/) after installing any missing Debian packages, then runs it
# with the given arguments:  ./run.sh convert -o out ~/Pictures/phone
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source scripts/setup.sh

install_packages "${BUILD_PACKAGES[@]}"
configure_build build -DCMAKE_BUILD_TYPE=Release >&2
cmake --build build --target heicconv >&2
exec build/bin/heicconv "$@"
