#!/usr/bin/env bash
# Builds the release configuration and makes the one Debian package of it:
#   build/package/deskcue_<version>_<arch>.deb
# Install it with: sudo apt install ./build/package/deskcue_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh release
rm -rf build/package build/package-work
mkdir -p build/package
(cd build/release && cpack -G DEB -B "$PWD/../package-work" > /dev/null)
mv build/package-work/*.deb build/package/
rm -rf build/package-work
ls build/package/*.deb
