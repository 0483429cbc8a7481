#!/usr/bin/env bash
# The desktop entry's StartupWMClass must be the class that the program's window
# carries on X11, or docks and task bars do not match the window to its entry.
# Usage: window_class.sh <quorlink> <quorlink.desktop>
set -euo pipefail
program=$1
entry=$2
expected=$(sed -n 's/^StartupWMClass=//p' "$entry")
[[ -n $expected ]] || { echo "no StartupWMClass in $entry"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/probe" <<'PROBE'
set -u
QT_QPA_PLATFORM=xcb QUORLINK_INI="$1/Quorlink.ini" "$2" & pid=$!
for _ in $(seq 100); do
  for window in $(xwininfo -root -children | awk '/"/ {print $1}'); do
    class=$(xprop -id "$window" WM_CLASS 2>/dev/null | sed -n 's/^WM_CLASS(STRING) = //p')
    if [[ -n $class ]]; then
      echo "$class"
      kill "$pid"
      exit 0
    fi
  done
  sleep 0.1
done
kill "$pid"
exit 1
PROBE
class=$(xvfb-run -a bash "$work/probe" "$work" "$program")
echo "window class: $class"
# WM_CLASS is "instance", "class"; docks compare the entry with the class.
[[ $class == *", \"$expected\"" ]] || { echo "StartupWMClass=$expected does not match"; exit 1; }
