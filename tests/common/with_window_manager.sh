#!/usr/bin/env bash
# Runs a command on an X display of its own (Xvfb) with a real window manager (openbox), for the
# tests where stacking and focus matter; exits with the command's status.
set -euo pipefail

work=$(mktemp -d)
cleanup() {
  [[ -n ${wm:-} ]] && kill "$wm" 2>/dev/null || true
  [[ -n ${xvfb:-} ]] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# One display with its window manager; false (logs printed) when either does not come up.
start_display() {
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  for _ in $(seq 100); do
    [[ -s $work/display ]] && break
    sleep 0.1
  done
  [[ -s $work/display ]] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; return 1; }
  DISPLAY=":$(head -n1 "$work/display")"
  export DISPLAY
  unset WAYLAND_DISPLAY

  openbox --sm-disable 2>"$work/openbox.log" &
  wm=$!
  # The window manager is up once it has announced itself on the root window.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  cat "$work/xvfb.log" "$work/openbox.log" >&2
  echo "openbox did not start on $DISPLAY" >&2
  return 1
}

# A loaded machine now and then gives a display that openbox cannot reach: start both again.
for attempt in 1 2 3; do
  start_display && break
  kill "$wm" "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  wm='' xvfb=''
  [[ $attempt == 3 ]] && exit 1
done

QT_QPA_PLATFORM=xcb "$@"
