#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only what is
# missing, so a second run is quick and needs no network), makes sure the
# locales the tests switch to exist, then configures and builds one tree.
#
#   scripts/setup.sh [BUILD_DIR [extra cmake args...]]
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

PACKAGES=(
  cmake g++ ninja-build ccache pkg-config
  libxerces-c-dev libtag1-dev libflac-dev libogg-dev liblcms2-dev
  libpng-dev libjpeg-dev libssl-dev zlib1g-dev libfreetype-dev
  libboost-dev libicu-dev libgtest-dev libgmock-dev libbenchmark-dev
  locales libxml2-utils
  clang libclang-rt-dev
  sox lame flac vorbis-tools python3-mutagen ffmpeg imagemagick
  fusefat dosfstools exfat-fuse exfatprogs
  libfuse3-dev fuse3
  python3-eyed3
  kid3-cli
  libavformat-dev
  libimage-exiftool-perl gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-base-apps
)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
      missing+=("$p")
    fi
  done
  if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    local SUDO=""
    if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

ensure_locale() {
  # Number-text tests run under a German locale to prove the output ignores it.
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    local SUDO=""
    if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
    if [ -f /etc/locale.gen ] && ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen; then
      echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
    $SUDO locale-gen >/dev/null 2>&1 || true
  fi
}

install_packages
ensure_locale

BUILD_DIR="${1:-$ROOT/build}"
shift || true

export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=1

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
