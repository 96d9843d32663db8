#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running need.
# Idempotent: when everything is installed already it only checks and exits.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ccache git clang-format
  qt6-base-dev libgl-dev
  libasound2-dev libmp3lame-dev libespeak-ng-dev espeak-ng-data
  googletest libgtest-dev libgmock-dev
  fonts-wqy-microhei ffmpeg sox xvfb xauth
  qt6-translations-l10n
  qt6-base-private-dev xdotool
  lame pulseaudio pulseaudio-utils libasound2-plugins alsa-utils
  dbus-daemon
  dpkg-dev lintian desktop-file-utils man-db
  libcpp-httplib-dev libsodium-dev libssl-dev openssl nlohmann-json3-dev
  chromium chromium-driver python3-selenium
  libglib2.0-dev libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-pulseaudio gstreamer1.0-alsa
)
if [ "${CUE_FUZZ:-0}" = 1 ]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
