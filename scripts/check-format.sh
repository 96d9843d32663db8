#!/usr/bin/env bash
# Checks that every C++ file git tracks is laid out as .clang-format says
# (clang-format 14, Debian 12's). With --fix, lays them out so instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! out=$(clang-format --dry-run -Werror "${files[@]}" 2>&1); then
  { grep -E '^[^ ].*: (error|warning):' <<<"$out" || echo "$out"; } | cut -d: -f1 | sort -u |
    sed 's/^/  /' >&2
  echo "check-format.sh: the files above are not laid out as .clang-format says;" \
       "scripts/check-format.sh --fix lays them out" >&2
  exit 1
fi
echo "All ${#files[@]} C++ files are laid out as .clang-format says."
