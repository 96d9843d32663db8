#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs them one
# after another on one core.
#   scripts/fuzz.sh [SECONDS]          each target for SECONDS (default 60)
#   scripts/fuzz.sh --runs N [TARGET…] each target (or the named ones) to N executions
# Corpora are kept in build/fuzz-corpus/<target>, each run's log in
# build/fuzz-logs/<target>.log; the last line of a run shows its executions
# and coverage.
set -euo pipefail
cd "$(dirname "$0")/.."
CUE_FUZZ=1 scripts/install-deps.sh
limit=(-max_total_time="${1:-60}")
if [[ "${1:-}" == "--runs" ]]; then
  limit=(-runs="$2")
  shift 2
else
  shift $(($# > 0 ? 1 : 0))
fi
all=(fuzz_greeting fuzz_switch fuzz_upload fuzz_status fuzz_session fuzz_settings
  fuzz_dialog_template fuzz_zxb fuzz_cueweb fuzz_zxb_roundtrip fuzz_cuebell_messages)
targets=("${@:-${all[@]}}")
cmake -S . -B build/fuzz -DCUE_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j"$(nproc)" --target "${targets[@]}"
mkdir -p build/fuzz-logs
failed=0
for name in "${targets[@]}"; do
  target=$(find build/fuzz -type f -name "$name" -perm -u+x | head -n 1)
  mkdir -p "build/fuzz-corpus/$name"
  echo "== $name (${limit[*]})"
  if "$target" "${limit[@]}" -print_final_stats=1 "build/fuzz-corpus/$name" \
    >"build/fuzz-logs/$name.log" 2>&1; then
    grep -E '^#[0-9]+[[:space:]]+DONE' "build/fuzz-logs/$name.log" | tail -n 1 || true
  else
    failed=1
    grep -E 'ERROR|SUMMARY|check failed' "build/fuzz-logs/$name.log" | head -n 5
    echo "   $name failed: build/fuzz-logs/$name.log"
  fi
done
exit "$failed"
