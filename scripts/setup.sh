#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and nothing when all are present.
# Sourced by run.sh and test.sh so that a fresh Debian 12 machine needs no other step.
set -euo pipefail

BUILD_PACKAGES=(
  cmake ninja-build g++ pkg-config
  libavcodec-dev libavutil-dev libswscale-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libdeflate-dev
  libwebp-dev libtiff-dev libexiv2-dev
  qt6-base-dev qt6-base-dev-tools
  libcli11-dev nlohmann-json3-dev
  liblcms2-dev libmd-dev libdav1d-dev libde265-dev
)
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libfuzzer-14-dev libclang-rt-14-dev
  xvfb xauth desktop-file-utils
  parallel imagemagick libimage-exiftool-perl
  zsh fish man-db
)
# What the Debian package is made and checked with (./run.sh package); the tests check it too.
PACKAGE_PACKAGES=(
  scdoc librsvg2-bin dpkg-dev file lintian
)

missing_packages() {
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q '^install ok installed$'; then
      printf '%s\n' "$pkg"
    fi
  done
}

install_packages() {
  local missing
  mapfile -t missing < <(missing_packages "$@")
  [ "${#missing[@]}" -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing missing packages: ${missing[*]}" >&2
  # The package lists of a fresh machine are empty, so they are fetched before the first install.
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The test that runs README's Slurm job array starts these daemons itself, on a cluster of this
# machine; they are installed without starting the system's services.
CLUSTER_TEST_PACKAGES=(slurmctld slurmd slurm-client munge)

# install_packages_without_services PACKAGES...: install_packages, with the services the packages
# bring left stopped: a policy-rc.d that denies every start is in place during the install (unless
# the machine has one of its own, which is left as it is).
install_packages_without_services() {
  [ -z "$(missing_packages "$@")" ] && return 0
  local policy=/usr/sbin/policy-rc.d
  if [ -e "$policy" ]; then
    install_packages "$@"
    return
  fi
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  printf '#!/bin/sh\n# Installed by scripts/setup.sh while it installs packages: no service starts.\nexit 101\n' |
    "${sudo[@]}" tee "$policy" >/dev/null
  "${sudo[@]}" chmod 755 "$policy"
  local status=0
  install_packages "$@" || status=$?
  "${sudo[@]}" rm -f "$policy"
  return "$status"
}

# configure_build DIR [CMAKE ARGS...]: configures DIR with Ninja once; later calls leave the
# existing configuration alone so builds stay incremental.
configure_build() {
  local dir=$1
  shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja "$@"
  else
    cmake -S . -B "$dir" "$@" >/dev/null
  fi
}
