#!/usr/bin/env bash
# Takes the README's picture of deskcue's title bar while it is connected to
# the stand-in server: docs/deskcue-caption.png (or the file given).
#   scripts/caption-picture.sh [OUT.png]
# Neither Qt's offscreen platform nor a bare Xvfb draws a title bar, so this
# runs deskcue under Xvfb with a small window manager (openbox), which only
# this script needs: it installs openbox itself when it is missing, and
# removes again what that installed when it is done (openbox brings fonts
# along, some 100 faces, which would change what the tests and benchmarks
# find on the machine). The picture is the window with its frame, grabbed
# by ffmpeg.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/deskcue-caption.png}"
scripts/install-deps.sh
scripts/build.sh release >/dev/null
bin=build/release

work=$(mktemp -d /tmp/cue-caption-XXXXXX)
pids=()
added=()
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
installed() { dpkg-query -W -f='${Status} ${Package}\n' | sed -n 's/^install ok installed //p' | sort; }
finish() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ ${#added[@]} -gt 0 ]; then
    echo "removing what was installed for the picture: ${added[*]}"
    $SUDO apt-get purge -y -qq "${added[@]}" > /dev/null
  fi
  rm -rf "$work"
}
trap finish EXIT

if ! command -v openbox >/dev/null; then
  installed > "$work/before"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends openbox > /dev/null
  installed > "$work/after"
  mapfile -t added < <(comm -13 "$work/before" "$work/after")
fi

# The stand-in server on a port of its own, and a copy of deskcue whose
# Remote.ini (beside it, code page 936) points there.
port="${CUE_PORT:-1590}"
"$bin/sim/bellsim" --port "$port" > "$work/bellsim.log" 2>&1 &
pids+=($!)
mkdir "$work/deskcue"
cp "$bin/deskcue/deskcue" "$work/deskcue/"
sed "s/^端口=.*/端口=$port/" deskcue/Remote.ini.utf8 |
  iconv -f UTF-8 -t CP936 > "$work/deskcue/Remote.ini"

# A private X display (its number from Xvfb itself) with openbox on it.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY
openbox > /dev/null 2>&1 &
pids+=($!)
sleep 1

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
(cd "$work/deskcue" && exec ./deskcue) > "$work/deskcue.log" 2>&1 &
pids+=($!)
window=$(xdotool search --sync --onlyvisible --name '远程控制' | head -n 1)
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
sleep 0.5
# 开始连接(&L): the caption then ends in " - 已连接 127.0.0.1".
xdotool key --window "$window" alt+l
for _ in $(seq 50); do
  xdotool getwindowname "$window" | grep -q '已连接' && break
  sleep 0.1
done
caption=$(xdotool getwindowname "$window")
echo "caption: $caption"
case "$caption" in *已连接*) ;; *) echo "caption-picture.sh: deskcue did not connect" >&2; exit 1 ;; esac
sleep 0.5

# The window with its frame: the client's place widened by the frame's edges.
read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS |
  sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2 \3 \4/p')
x=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p')
y=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *//p')
w=$(xwininfo -id "$window" | sed -n 's/.*Width: *//p')
h=$(xwininfo -id "$window" | sed -n 's/.*Height: *//p')
fx=$((x - ${left:-0})) fy=$((y - ${top:-0}))
fw=$((w + ${left:-0} + ${right:-0})) fh=$((h + ${top:-0} + ${bottom:-0}))
ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size "${fw}x${fh}" -i "$DISPLAY+$fx,$fy" \
  -frames:v 1 "$out"
echo "saved $out (${fw}x${fh})"
