#!/usr/bin/env bash
# Remakes README's screenshot: opens the application's main window with eight synthetic photos in
# it on a virtual X display (Xvfb) and saves the window as the display shows it.
#
#   docs/screenshot.sh                    # builds (Release, into build/) and writes docs/main-window.png
#   docs/screenshot.sh OUTPUT.png         # writes somewhere else
#   docs/screenshot.sh --tool PROGRAM OUTPUT.png
#                                         # uses an already built app_main_window_screenshot (the test)
#
# Installs any missing Debian packages first, as run.sh does. Exits 77 when no X server can be
# started (xvfb-run is missing), which the test reports as skipped.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tool=
if [ "${1:-}" = "--tool" ]; then
  tool=$2
  shift 2
fi
output=${1:-docs/main-window.png}

if [ -z "$tool" ]; then
  source scripts/setup.sh
  install_packages "${BUILD_PACKAGES[@]}" libgtest-dev libgmock-dev xvfb xauth
  configure_build build -DCMAKE_BUILD_TYPE=Release >&2
  cmake --build build --target app_main_window_screenshot >&2
  tool=build/bin/app_main_window_screenshot
fi

if ! command -v xvfb-run >/dev/null; then
  echo "screenshot.sh: xvfb-run is not installed" >&2
  exit 77
fi

# A screen larger than the window, which opens at its own size in the top left corner (no
# window manager runs, so there is no frame). The window's settings stay in a temporary store.
rm -f "$output"
xvfb-run --auto-servernum --server-args="-screen 0 1280x800x24 -nolisten tcp" \
  env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$tool" "$output"
test -s "$output"
