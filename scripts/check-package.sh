#!/usr/bin/env bash
# Checks the Debian package of the release build (CI runs it after the
# release tests): builds it, runs lintian (no error or warning allowed), compares its
# contents with what the install rules promise, validates the menu entries,
# renders the man pages, and runs the programs unpacked into a temporary root
# as an ordinary user, with a temporary HOME: they must find the encoder
# library, the sample timetables and the user's Remote.ini, a short
# recording must land in the user's music folder (where 浏览 then starts,
# in a Chinese file dialog), and a timetable the editor saves for the
# handheld must be the one the handheld's viewer shows.
set -euo pipefail
cd "$(dirname "$0")/.."
root_dir=$PWD

scripts/package.sh > /dev/null
deb=$(ls build/package/*.deb)
echo "== $deb"

echo "== lintian"
# Clean: no error and no warning (what is meant is overridden in the package).
lintian --fail-on error,warning "$deb"

echo "== contents"
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
expected=(
  ./usr/bin/bellsim ./usr/bin/cuebell ./usr/bin/cuectl ./usr/bin/cueplan ./usr/bin/cueweb
  ./usr/bin/deskcue ./usr/bin/handcue
  "./usr/lib/$arch/deskcue/lame_enc.so"
  ./usr/lib/systemd/system/bellsim.service ./usr/lib/systemd/system/cuebell.service
  ./usr/lib/systemd/system/cueweb.service
  ./usr/share/applications/cueplan.desktop ./usr/share/applications/deskcue.desktop
  ./usr/share/applications/handcue.desktop
  ./usr/share/deskcue/Remote.ini ./usr/share/deskcue/晴天.zxb ./usr/share/deskcue/雨天.zxb
  ./usr/share/doc/deskcue/changelog.gz ./usr/share/doc/deskcue/copyright
  ./usr/share/icons/hicolor/scalable/apps/deskcue.svg ./usr/share/icons/hicolor/scalable/apps/handcue.svg
  ./usr/share/lintian/overrides/deskcue
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/deskcue.png"
             "./usr/share/icons/hicolor/${size}x${size}/apps/handcue.png"
             "./usr/share/icons/hicolor/${size}x${size}/apps/cueplan.png")
done
for page in bellsim cuebell cuectl cueplan cueweb deskcue handcue; do expected+=("./usr/share/man/man1/$page.1.gz"); done
diff <(printf '%s\n' "${expected[@]}" | sort) \
     <(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort) \
  || { echo "the package's files differ from the expected ones (< expected, > packed)"; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || { echo "Depends lacks the Qt libraries"; exit 1; }
# Loaded on first use (not found by the scan), and Qt's Chinese texts.
for lib in libespeak-ng1 libasound2 qt6-translations-l10n; do
  dpkg-deb -f "$deb" Depends | grep -q "$lib" || { echo "Depends lacks $lib"; exit 1; }
done

# Unpacked, read-only, owned by root or made read-only for the user.
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
dpkg -x "$deb" "$work/root"
chmod -R a-w "$work/root"
tree=$work/root

echo "== menu entries and man pages"
desktop-file-validate "$tree/usr/share/applications/deskcue.desktop" \
                      "$tree/usr/share/applications/handcue.desktop" \
                      "$tree/usr/share/applications/cueplan.desktop"
for page in "$tree"/usr/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$(basename "$page"): $warnings"; exit 1; }
done

echo "== the unpacked programs, as an ordinary user"
# The user: ourselves, or nobody when CI runs as root (root may write anywhere).
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  chown nobody:nogroup "$work"
fi
home=$work/home
driver=$work/drive_installed.so
cp build/release/tests/install/drive_installed.so "$driver"
chmod a+r "$driver"
run() {  # run PROGRAM [ARG...]: in the temporary HOME, offscreen, driven
  env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config" \
      XDG_CONFIG_DIRS="$work/no-system-config" QT_QPA_PLATFORM=offscreen \
      LD_PRELOAD="$driver" CUE_DRIVE="$(basename "$1")" CUE_DRIVE_TITLE="${CUE_DRIVE_TITLE:-}" \
      "${as_user[@]}" "$@"
}
"${as_user[@]}" sh -c "
  mkdir -p '$home/.config/deskcue' '$home/.config/handcue' &&
  printf '\267\376\316\361\306\367\265\330\326\267=192.0.2.77\n' > '$home/.config/deskcue/Remote.ini' &&
  printf '\267\376\316\361\306\367\265\330\326\267=192.0.2.88\n' > '$home/.config/handcue/Remote.ini' &&
  printf 'pcm.!default { type null }\n' > '$home/.asoundrc'"

expect() {  # expect OUTPUT LINE: OUTPUT holds LINE and no message box
  if ! grep -qxF -- "$2" <<<"$1" || grep -q '^message ' <<<"$1"; then
    echo "unexpected output (wanted \"$2\"):"
    echo "$1"
    exit 1
  fi
}
ended() { echo "$1 ended with status $2:"; echo "$3"; exit 1; }
out=$(run "$tree/usr/bin/deskcue") || ended deskcue $? "$out"
expect "$out" "server 192.0.2.77"
expect "$out" "recording $home/Music/录音.mp3"
# An MP3 stream with the encoder's Info tag in its first frame.
"${as_user[@]}" head -c 4096 "$home/Music/录音.mp3" | grep -ca Info > /dev/null \
  || { echo "no tagged MP3 recording in $home/Music"; exit 1; }
[ ! -e "$tree/usr/bin/录音.mp3" ]
# 浏览 starts where the recording is, and Qt's file dialog speaks Chinese in
# the C locale of env -i.
expect "$out" "file-dialog $home/Music"
grep -q '^file-dialog-buttons .*打开' <<<"$out" || { echo "file dialog not in Chinese:"; echo "$out"; exit 1; }
echo "deskcue: settings from $home/.config/deskcue, recording in $home/Music, 浏览 there"

out=$(run "$tree/usr/bin/handcue") || ended handcue $? "$out"
expect "$out" "server 192.0.2.88"
grep -q '^timetable-rows [1-9]' <<<"$out" || { echo "no timetable shown:"; echo "$out"; exit 1; }
sample_rows=$(sed -n 's/^timetable-rows //p' <<<"$out")
echo "handcue: settings from $home/.config/handcue, timetables from the package"

# The editor, as the user, gives the package's rainy-day sample a title of
# the school's own and saves it as the handheld's 雨天 timetable (File >
# 保存为手持机作息表); the handheld's viewer then shows that one, from the
# user's data folder.
own_title=本校的雨天作息表
out=$(CUE_DRIVE_TITLE=$own_title run "$tree/usr/bin/cueplan" "$tree/usr/share/deskcue/雨天.zxb") \
  || ended cueplan $? "$out"
expect "$out" "saved 已保存为手持机的雨天作息表：$home/.local/share/handcue/雨天.zxb"
out=$(run "$tree/usr/bin/handcue") || ended handcue $? "$out"
expect "$out" "timetable-title $own_title"
expect "$out" "timetable-rows $sample_rows"
echo "cueplan -> handcue: saved as the handheld's 雨天.zxb in $home/.local/share/handcue, shown there"

# The editor opens the package's sample timetable and draws its window.
"${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    XDG_CONFIG_DIRS="$work/no-system-config" QT_QPA_PLATFORM=offscreen \
    "$tree/usr/bin/cueplan" --screenshot "$home/cueplan.png" "$tree/usr/share/deskcue/晴天.zxb" \
  || { echo "cueplan ended with status $?"; exit 1; }
[ -s "$home/cueplan.png" ] || { echo "cueplan drew no window"; exit 1; }
"$tree/usr/bin/cueplan" --version | grep -qx "cueplan [0-9.]*" \
  || { echo "cueplan --version says no version"; exit 1; }
echo "cueplan: opened the sample timetable"

# cueweb: a password set and the page served as an ordinary user; the
# server comes from the user's Remote.ini, found as the other programs find it.
web_env=(env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config"
         XDG_CONFIG_DIRS="$work/no-system-config")
"$tree/usr/bin/cueweb" --version | grep -qx "cueweb [0-9.]*" \
  || { echo "cueweb --version says no version"; exit 1; }
printf 'short\n' | "${as_user[@]}" "${web_env[@]}" "$tree/usr/bin/cueweb" --set-password 2>/dev/null \
  && { echo "cueweb took a 5-character password"; exit 1; }
printf 'a school bell password\n' | "${as_user[@]}" "${web_env[@]}" "$tree/usr/bin/cueweb" --set-password \
  > /dev/null || { echo "cueweb --set-password failed"; exit 1; }
web_port=$((20000 + RANDOM % 20000))
"${as_user[@]}" "${web_env[@]}" "$tree/usr/bin/cueweb" --listen "127.0.0.1:$web_port" \
  > "$work/cueweb.out" 2> "$work/cueweb.err" &
web_pid=$!
for _ in $(seq 50); do grep -q '^cueweb: open' "$work/cueweb.out" 2>/dev/null && break; sleep 0.1; done
web_request() {  # web_request REQUEST: the whole answer
  exec 3<>"/dev/tcp/127.0.0.1/$web_port" && printf '%b' "$1" >&3 && cat <&3
  exec 3<&-
}
page=$(web_request 'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n')
login=$(web_request 'POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: 31\r\n\r\npassword=a+school+bell+password')
cookie=$(grep -o 'cueweb_session=[0-9a-f]*' <<<"$login" || true)
state=$(web_request "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nCookie: $cookie\r\n\r\n")
kill -TERM "$web_pid"
wait "$web_pid" || ended cueweb $? "$(cat "$work/cueweb.err")"
grep -q '^HTTP/1.1 200' <<<"$page" || { echo "cueweb served no page:"; echo "$page"; exit 1; }
grep -q '"server":"192.0.2.77:1580"' <<<"$state" \
  || { echo "cueweb did not read the user's Remote.ini:"; echo "$state"; cat "$work/cueweb.err"; exit 1; }
echo "cueweb: served the page, logged in, server from $home/.config/deskcue/Remote.ini"

# cuebell: the broadcast server serves as an ordinary user from a data folder
# of its own, with no sound card (--device null), and the installed cuectl
# switches its timetable, plays its first song and reads its song list.
"$tree/usr/bin/cuebell" --version | grep -qx "cuebell [0-9.]*" \
  || { echo "cuebell --version says no version"; exit 1; }
bell_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"${as_user[@]}" mkdir -p "$home/cuebell/music"
"${as_user[@]}" cp "$tree/usr/share/deskcue/晴天.zxb" "$home/cuebell/"
"${as_user[@]}" sox -n -r 44100 -c 1 "$home/cuebell/music/铃声.wav" synth 0.5 sine 1000 2>/dev/null
"${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$home" "$tree/usr/bin/cuebell" \
    --port "$bell_port" --data "$home/cuebell" --device null > "$work/cuebell.out" 2> "$work/cuebell.err" &
bell_pid=$!
bell_ctl() { "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$home" "$tree/usr/bin/cuectl" \
    --host "127.0.0.1:$bell_port" "$@"; }
for _ in $(seq 50); do bell_ctl status > /dev/null 2>&1 && break; sleep 0.1; done
switched=$(bell_ctl switch 0 2>&1) || { echo "cuebell: switch failed: $switched"; cat "$work/cuebell.err"; kill "$bell_pid"; exit 1; }
played=$(bell_ctl play 0 2>&1) || { echo "cuebell: play failed: $played"; kill "$bell_pid"; exit 1; }
songs=$(bell_ctl status 2>&1) || { echo "cuebell: status failed: $songs"; kill "$bell_pid"; exit 1; }
kill "$bell_pid"; wait "$bell_pid" 2>/dev/null || true
grep -q '铃声.wav' <<<"$songs" || { echo "cuebell did not list its music:"; echo "$songs"; cat "$work/cuebell.err"; exit 1; }
echo "cuebell: served as an ordinary user, timetable switched, a song played, song list read"
echo "The package checks passed."
