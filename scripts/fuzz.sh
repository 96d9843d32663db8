#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for
# SECONDS (default 60). Corpora are kept in build/fuzz-corpus/<target>.
set -euo pipefail
cd "$(dirname "$0")/.."
CUE_FUZZ=1 scripts/install-deps.sh
seconds="${1:-60}"
cmake -S . -B build/fuzz -DCUE_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j"$(nproc)" --target fuzz_greeting fuzz_switch fuzz_upload fuzz_status \
  fuzz_session fuzz_settings fuzz_dialog_template fuzz_zxb
for target in $(find build/fuzz -type f -name 'fuzz_*' -perm -u+x | sort); do
  name=$(basename "$target")
  mkdir -p "build/fuzz-corpus/$name"
  echo "== $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=1 "build/fuzz-corpus/$name" 2>&1 |
    grep -E 'stat::number_of_executed_units|ERROR|SUMMARY' || true
done
