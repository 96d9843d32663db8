#!/usr/bin/env bash
# Installs what is needed, checks the C++ files' layout (check-format.sh),
# then builds and runs every test twice: a normal build and an
# AddressSanitizer + UndefinedBehaviorSanitizer build. The normal build is
# also packed and its package checked (check-package.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
echo "== layout"
scripts/check-format.sh

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"

for config in release asan; do
  echo "== $config build"
  scripts/build.sh "$config"
  echo "== $config tests"
  ctest --test-dir "build/$config" --output-on-failure -j2 --timeout 300
  if [ "$config" = release ]; then
    echo "== package"
    scripts/check-package.sh
  fi
done
echo "All tests passed in both builds."
