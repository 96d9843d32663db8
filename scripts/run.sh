#!/usr/bin/env bash
# Installs what is needed, builds, starts the stand-in broadcast server on
# 127.0.0.1:1580 and the desktop remote against it. The server's log goes to
# this terminal. Without a display, runs a scripted session of the
# command-line remote instead and says how to get the window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release >/dev/null
bin=build/release

port="${CUE_PORT:-1580}"
"$bin/sim/bellsim" --port "$port" --upload-dir build/bellsim-uploads &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null || true' EXIT
# Wait until the server listens (or has failed to start).
for _ in $(seq 50); do
  (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null && break
  if ! kill -0 $server 2>/dev/null; then
    echo "run.sh: the stand-in server could not start on 127.0.0.1:$port (is the port taken? set CUE_PORT)" >&2
    exit 1
  fi
  sleep 0.1
done

demo() {
  local ctl=("$bin/tools/cuectl" --ini "$bin/deskcue/Remote.ini" --port "$port")
  local step
  for step in "switch rainy" "switch stop" "common 上课铃" "list 1" "play-pause" "next" \
              "volume-up" "mute" "status" "play 2" "status" "say 同学们好，现在开始做眼保健操。"; do
    local cmd arg
    read -r cmd arg <<< "$step"
    echo "\$ cuectl ${step}"
    "${ctl[@]}" "$cmd" ${arg:+"$arg"} 2>&1 | sed 's/^/  /' || true
  done
  printf 'RIFF demo sound\n' > /tmp/cue-demo.wav
  echo "\$ cuectl upload /tmp/cue-demo.wav"
  "${ctl[@]}" upload /tmp/cue-demo.wav 2>&1 | sed 's/^/  /' || true
}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'TXT'
run.sh: there is no display, so the desktop remote cannot open its window.
  On a desktop session, run this command from a terminal there.
  Over ssh, connect with "ssh -X" (X forwarding).
  On a machine without a screen: xvfb-run -a ./scripts/run.sh  (the window is then invisible).
Meanwhile, here is the command-line remote driving the stand-in server:
TXT
  demo
  exit 1
fi

echo "Starting deskcue (server log below; close the window to stop)."
"$bin/deskcue/deskcue"
