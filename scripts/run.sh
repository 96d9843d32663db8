#!/usr/bin/env bash
# Installs what is needed, builds, starts the stand-in broadcast server on
# 127.0.0.1:1580 and a remote against it:
#   scripts/run.sh [deskcue]   the desktop remote (the default)
#   scripts/run.sh handcue     the handheld remote
#   scripts/run.sh cueweb      the phone browsers' gateway; prints the address
#                              and a fresh password, serves until Ctrl-C
#   scripts/run.sh cueplan     the timetable editor on a copy of the sample
#                              晴天.zxb (build/cueplan-demo/), no server
#   scripts/run.sh cuebell     the broadcast server itself on the sample
#                              timetables with generated bells and tunes
#                              (build/cuebell-demo/), on the speakers
# The server's log goes to build/bellsim.log (shown live beside the window;
# after the session without a display). Without a display, runs a scripted
# session of the command-line remote instead and says how to get the window.
# The last line says where the log is.
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:-deskcue}"
case "$program" in
  deskcue | handcue | cueweb | cueplan | cuebell) ;;
  *) echo "usage: scripts/run.sh [deskcue|handcue|cueweb|cueplan|cuebell]" >&2; exit 2 ;;
esac
scripts/install-deps.sh
scripts/build.sh release >/dev/null
bin=build/release

port="${CUE_PORT:-1580}"
log=build/bellsim.log
server=
tail_pid=
web_pid=
demo_file=

have_display() { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }

no_display() {  # no_display WHAT: says why WHAT cannot open its window
  cat >&2 <<TXT
run.sh: there is no display, so $1 cannot open its window.
  On a desktop session, run this command from a terminal there.
  Over ssh, connect with "ssh -X" (X forwarding).
TXT
}

# wait_until_ready PID WHAT HINT LOG CHECK...: runs CHECK every 0.1 s for up
# to 5 s until it succeeds; when the process PID has ended first, shows LOG
# and says WHAT could not start (HINT tells why it may be) and exits.
wait_until_ready() {
  local pid=$1 what=$2 hint=$3 from=$4
  shift 4
  for _ in $(seq 50); do
    "$@" 2>/dev/null && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      cat "$from" >&2
      echo "run.sh: $what could not start ($hint)" >&2
      exit 1
    fi
    sleep 0.1
  done
}

finish() {
  [ -n "$tail_pid" ] && kill "$tail_pid" 2>/dev/null
  local pid
  for pid in "$web_pid" "$server"; do
    if [ -n "$pid" ]; then
      kill "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null || true
    fi
  done
  [ -n "$demo_file" ] && rm -f "$demo_file"
  return 0
}
trap finish EXIT

# The editor needs no server. It works on a copy, so the build's own sample
# (which the tests read) stays as built.
run_cueplan() {
  mkdir -p build/cueplan-demo
  local sample=build/cueplan-demo/晴天.zxb
  [ -f "$sample" ] || cp "$bin/handcue/晴天.zxb" "$sample"
  if ! have_display; then
    no_display cueplan
    echo "Meanwhile, here is $sample through cuectl, every field and back:" >&2
    echo "\$ cuectl zxb --all $sample | head -n 4"
    "$bin/tools/cuectl" zxb --all "$sample" | head -n 4 | sed 's/^/  /'
    echo "\$ cuectl zxb --all $sample | cuectl zxb --write build/cueplan-demo/copy.zxb"
    "$bin/tools/cuectl" zxb --all "$sample" | "$bin/tools/cuectl" zxb --write build/cueplan-demo/copy.zxb
    cmp "$sample" build/cueplan-demo/copy.zxb && echo "  the copy has the same bytes"
    exit 0
  fi
  exec "$bin/cueplan/cueplan" "$sample"
}

# The real server: the sample timetables, a bell and a short tune made with
# sox for every track they name, the presets in its settings file.
run_cuebell() {
  local demo=build/cuebell-demo name
  mkdir -p "$demo/music"
  cp -n "$bin/handcue/晴天.zxb" "$bin/handcue/雨天.zxb" "$demo/"
  bell() { sox -q -n -r 44100 -c 1 "$1" synth 0.4 sine 988 : synth 0.4 sine 784 : synth 0.4 sine 988 : synth 0.4 sine 784 vol 0.6; }
  tune() { sox -q -n -r 44100 -c 1 "$1" synth 0.3 sine 523 : synth 0.3 sine 587 : synth 0.3 sine 659 : synth 0.3 sine 698 : synth 0.6 sine 784 vol 0.5; }
  for name in 预备铃 上课铃 下课铃 起床铃 眼保健操 国歌; do
    [ -f "$demo/music/$name.wav" ] || bell "$demo/music/$name.wav"
  done
  for name in 运动员进行曲 第九套广播体操 放学音乐 出操进行曲 晨曲 雨天课间 午间音乐; do
    [ -f "$demo/music/$name.wav" ] || tune "$demo/music/$name.wav"
  done
  for name in 晨曲 雨天课间 午间音乐; do  # the timetables name these as MP3 files
    [ -f "$demo/music/$name.mp3" ] || lame --quiet "$demo/music/$name.wav" "$demo/music/$name.mp3"
  done
  {
    printf '\xEF\xBB\xBF'
    for name in 预备铃 上课铃 下课铃 起床铃 眼保健操 国歌; do echo "常用曲目=$name.wav"; done
    for name in 运动员进行曲 第九套广播体操 放学音乐 出操进行曲; do echo "列表曲目=$name.wav"; done
  } > "$demo/cuebell.ini"
  cat >&2 <<TXT
run.sh: cuebell on 127.0.0.1:$port with $demo (timetables, music/, uploads/).
  Try it from another terminal:  $bin/tools/cuectl common 1      (上课铃)
                                 $bin/tools/cuectl say 现在是{时间}
                                 $bin/tools/cuectl status
  or scripts/run.sh deskcue with CUE_PORT set to another port for bellsim.
  Ctrl-C ends it.
TXT
  exec "$bin/server/cuebell" --data "$demo" --config "$demo/cuebell.ini" --port "$port"
}

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1"); }

start_bellsim() {
  "$bin/sim/bellsim" --port "$port" --upload-dir build/bellsim-uploads > "$log" 2>&1 &
  server=$!
  wait_until_ready "$server" "the stand-in server" \
    "is 127.0.0.1:$port taken? set CUE_PORT" "$log" port_open "$port"
}

# Runs the scripted session; `failed` counts the steps that did not succeed.
failed=0
demo() {
  local ctl=("$bin/tools/cuectl" --ini "$bin/deskcue/Remote.ini" --port "$port")
  local step
  for step in "switch rainy" "switch stop" "common 上课铃" "list 1" "play-pause" "next" \
              "volume-up" "mute" "status" "play 2" "status" "say 同学们好，现在开始做眼保健操。"; do
    local cmd arg
    read -r cmd arg <<< "$step"
    echo "\$ cuectl ${step}"
    "${ctl[@]}" "$cmd" ${arg:+"$arg"} 2>&1 | sed 's/^/  /' || failed=$((failed + 1))
  done
  demo_file=$(mktemp --suffix=.wav /tmp/cue-demo-XXXXXX)
  printf 'RIFF demo sound\n' > "$demo_file"
  echo "\$ cuectl upload $(basename "$demo_file")"
  "${ctl[@]}" upload "$demo_file" 2>&1 | sed 's/^/  /' || failed=$((failed + 1))
}

# The server's log, once the session is over, then where it stays.
show_log() {
  echo "== the stand-in server's log"
  sed 's/^/  /' "$log"
}

# The gateway needs no display: a browser on this machine (or, once the
# settings listen on the LAN, a phone) opens the address it prints.
run_cueweb() {
  local web=build/cueweb-run web_port="${CUEWEB_PORT:-8580}" password
  mkdir -p "$web"
  # Track names and the like from the sample settings beside the desktop remote.
  cp "$bin/deskcue/Remote.ini" "$web/Remote.ini"
  # A new random password for this run; set your own with
  #   build/release/cueweb/cueweb --set-password --settings build/cueweb-run/cueweb.ini
  password=$(head -c 9 /dev/urandom | base64 | tr '/+' 'xy')
  printf '%s\n' "$password" | "$bin/cueweb/cueweb" --set-password --settings "$web/cueweb.ini" >/dev/null
  "$bin/cueweb/cueweb" --settings "$web/cueweb.ini" --server "127.0.0.1:$port" \
    --listen "127.0.0.1:$web_port" > build/cueweb.log 2>&1 &
  web_pid=$!
  wait_until_ready "$web_pid" cueweb "is 127.0.0.1:$web_port taken? set CUEWEB_PORT" \
    build/cueweb.log grep -q '^cueweb: open' build/cueweb.log
  echo "Open http://127.0.0.1:$web_port/ in a browser and log in with the password: $password"
  echo "(the stand-in server's log follows; Ctrl-C stops both)"
  tail -n +1 -f "$log" &
  tail_pid=$!
  wait "$web_pid" || true
  web_pid=
  exit 0
}

# Without a display: the command-line remote drives the stand-in server.
run_scripted_session() {
  no_display "$program"
  cat >&2 <<TXT
  On a machine without a screen: xvfb-run -a ./scripts/run.sh  (the window is then invisible).
Meanwhile, here is the command-line remote driving the stand-in server:
TXT
  demo
  sleep 0.2  # the server logs the last message
  show_log
  if [ "$failed" -ne 0 ]; then
    echo "run.sh: $failed step(s) of the scripted session failed (see above)" >&2
    echo "run.sh: the server's log is in $log"
    exit 1
  fi
  echo "run.sh: the scripted session succeeded; the server's log is in $log"
  exit 0
}

# deskcue or handcue, in its window, beside the server's log.
run_window() {
  echo "Starting $program (server log below; close the window to stop)."
  tail -n +1 -f "$log" &
  tail_pid=$!
  local status=0
  "$bin/$program/$program" || status=$?
  kill "$tail_pid" 2>/dev/null
  tail_pid=
  echo "run.sh: the server's log is in $log"
  exit "$status"
}

case "$program" in
  cueplan) run_cueplan ;;
  cuebell) run_cuebell ;;
esac
start_bellsim
[ "$program" = cueweb ] && run_cueweb
have_display || run_scripted_session
run_window
