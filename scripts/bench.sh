#!/usr/bin/env bash
# Builds the release configuration and runs the benchmarks. Each reports its
# figures against a baseline measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release >/dev/null
bin=build/release/bench
export QT_QPA_PLATFORM=offscreen
# Qt wants a runtime folder of the user's own (mode 700); a machine without a
# login session has none, and every Qt program would say so. A private one
# for this run, removed at the end.
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d /tmp/cue-bench-runtime-XXXXXX)
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
# twin_bench PROGRAM: PROGRAM's start against its plain-Qt twin, built from
# the widgets, texts and fonts PROGRAM shows (bench/startup/widget_twin.h).
twin_bench() {
  [ -x "$bin/startup/twin" ] || return 0
  echo "== $1: start-up and memory against its plain-Qt twin (the same widgets, texts and fonts)"
  local layout
  layout=$(mktemp "/tmp/$1-layout-XXXXXX")
  QT_QPA_PLATFORM=offscreen CUE_LAYOUT_OUT="$layout" LD_PRELOAD="$bin/startup/layout_dump.so" \
    "build/release/$1/$1"
  "$bin/startup/startup_bench" --runs 15 --goal 1.1 --memory-goal 1.1 --baseline "plain-Qt twin" \
    "build/release/$1/$1" "$bin/startup/twin" "$layout"
  rm -f "$layout"
}
echo "== control link: upload throughput and status exchange"
"$bin/link/bench_link"
if [ -x "$bin/startup/startup_bench" ]; then
  echo "== deskcue: start-up and memory"
  "$bin/startup/startup_bench" --runs 15 --goal 1.2 --memory-goal 1.2 \
    build/release/deskcue/deskcue "$bin/deskcue/bare_dialog"
  twin_bench deskcue
  echo "== deskcue: where the start goes, phase by phase"
  "$bin/deskcue/startup_phases_bench" --runs 15
  echo "== deskcue: the first local announcement after start"
  "$bin/deskcue/first_speech_bench"
  echo "== deskcue: status refresh of a 10,000-entry song list"
  "$bin/deskcue/refresh_bench"
  echo "== deskcue: upload of a 64 MiB file through the dialog"
  "$bin/deskcue/upload_bench"
fi
if [ -x "$bin/recorder/encode_bench" ]; then
  echo "== recorder: MP3 encoding through lame_enc.so against the lame command"
  "$bin/recorder/encode_bench"
fi
if [ -x "$bin/recorder/block_bench" ]; then
  echo "== recorder: one recorded block's work against its duration"
  "$bin/recorder/block_bench"
fi
if [ -x "$bin/recorder/start_bench" ]; then
  echo "== recorder: click to first captured frame against arecord on the same device"
  "$bin/recorder/start_bench"
fi
echo "== cuectl: one command to 100 servers at once"
"$bin/tools/cuectl_hosts_bench" build/release/tools/cuectl
echo "== cueweb: 50 page users at once against cuectl's one command alone"
"$bin/cueweb/cueweb_bench"
if [ -x "$bin/server/bench_cuebell" ]; then
  echo "== cuebell: bell lateness at the sink, idle CPU, memory with 10,000 music files"
  "$bin/server/bench_cuebell"
fi
echo "== schedule: CZxb::Load of 7 x 10,000 items"
"$bin/schedule/zxb_load_bench"
echo "== schedule: saving 7 x 10,000 items against reading them"
(cd build/release && "bench/schedule/zxb_save_bench")
if [ -x "$bin/schedule/zxb_view_bench" ]; then
  echo "== schedule viewer: switching to a tab of 10,000 items"
  "$bin/schedule/zxb_view_bench"
  echo "== schedule viewer: opening on a day of 200,000 items, time and memory"
  "$bin/schedule/zxb_huge_bench"
fi
if [ -x "$bin/handcue/handcue_bare_dialog" ]; then
  echo "== handcue: start-up and memory"
  "$bin/startup/startup_bench" --runs 15 --goal 1.3 \
    build/release/handcue/handcue "$bin/handcue/handcue_bare_dialog"
  twin_bench handcue
fi
