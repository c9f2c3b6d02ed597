#!/usr/bin/env bash
# Builds the program (Release, into build/) after installing any missing Debian packages, then
# runs it with the given arguments:
#   ./run.sh app [PATH...]                       the desktop application, with files or folders
#   ./run.sh package                             the Debian package, checked by lintian, in build-package/
#   ./run.sh convert -o out ~/Pictures/phone     heicconv, with any other first word
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source scripts/setup.sh

install_packages "${BUILD_PACKAGES[@]}"
if [ "${1:-}" = "package" ]; then
  # A build folder of its own, with only what the package holds.
  install_packages "${PACKAGE_PACKAGES[@]}"
  configure_build build-package -DCMAKE_BUILD_TYPE=Release -DHEIC_BUILD_TESTS=OFF -DHEIC_BUILD_BENCH=OFF >&2
  cmake --build build-package >&2
  rm -f build-package/brivant-heic-converter_*.deb
  cpack --config build-package/CPackConfig.cmake -B build-package >&2
  package=$(ls build-package/brivant-heic-converter_*.deb)
  # Lintian's errors fail the build; its warnings are shown.
  lintian --fail-on error "$package" >&2
  echo "$package"
  exit 0
fi
configure_build build -DCMAKE_BUILD_TYPE=Release >&2
if [ "${1:-}" = "app" ]; then
  shift
  cmake --build build --target brivant-heic-converter >&2
  exec build/bin/brivant-heic-converter "$@"
fi
cmake --build build --target heicconv >&2
exec build/bin/heicconv "$@"
