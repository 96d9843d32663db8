#!/usr/bin/env bash
# Builds one configuration into build/<name>: release (default) or asan.
set -euo pipefail
cd "$(dirname "$0")/.."
name="${1:-release}"
case "$name" in
  release) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan) flags=(-DCMAKE_BUILD_TYPE=Debug -DCUE_SANITIZE=ON) ;;
  *) echo "build.sh: unknown configuration $name" >&2; exit 2 ;;
esac
# Installed under /usr (scripts/package.sh packs the release build as it is).
cmake -S . -B "build/$name" -DCMAKE_INSTALL_PREFIX=/usr "${flags[@]}" > /dev/null
cmake --build "build/$name" -j"$(nproc)"
