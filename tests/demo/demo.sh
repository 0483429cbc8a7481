#!/usr/bin/env bash
# Runs scripts/demo as `make demo` does. Without a display the unattended run loads the image.
# With one (Xvfb) the window opens, F9 starts the upload, and the simulated instrument takes
# the real line time for it, so that the progress moves as at the bench.
# Usage: demo.sh <source folder> <build folder, relative to the source folder>
set -euo pipefail
source_dir=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# The demo's image: 64 KiB, each byte 10 bit times at 57600 baud.
line_ms=$((64 * 1024 * 10 * 1000 / 57600))

env -u DISPLAY -u WAYLAND_DISPLAY "$source_dir/scripts/demo" "$build" > "$work/headless.log" 2>&1 ||
  { cat "$work/headless.log"; fail "the demo without a display"; }
cat "$work/headless.log"

cat > "$work/session" <<'SESSION'
set -u
source_dir=$1 build=$2 log=$3
"$source_dir/scripts/demo" "$build" > "$log" 2>&1 &
demo=$!
# Closes the demo's window as a session end closes it; the demo then ends by itself.
end_demo() {
  local stat pid name parent
  for stat in /proc/[0-9]*/stat; do
    read -r pid name _ parent _ < "$stat" 2> /dev/null || continue
    if [[ $parent == "$demo" && $name == "(quorlink)" ]]; then kill "$pid"; fi
  done
  wait "$demo"
  echo "demo exit $?"
}
# The main window, not the splash screen before it.
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Quorlink$' | head -1)
[[ -n $window ]] || { echo "no window"; end_demo; exit 1; }
# The simulator's folder, from the demo's first line.
folder=$(sed -n 's/.* on COM[0-9]* (\(.*\)\/COM[0-9]*, .*/\1/p' "$log")
xdotool windowfocus --sync "$window" key F9
start=$(date +%s%N)
for _ in $(seq 600); do
  grep -q '^RESULT' "$folder/result" 2>/dev/null && break
  sleep 0.2
done
end=$(date +%s%N)
cat "$folder/result"
echo "upload ms $(((end - start) / 1000000))"
end_demo
SESSION
xvfb-run -a bash "$work/session" "$source_dir" "$build" "$work/window.log" > "$work/session.log" 2>&1 ||
  true
cat "$work/window.log" "$work/session.log"
grep -qx "demo exit 0" "$work/session.log" || fail "the demo with a display did not end with 0"
grep -q "^RESULT status=ok .* version=9.62" "$work/session.log" ||
  fail "the instrument did not receive the image"
ms=$(sed -n 's/^upload ms //p' "$work/session.log")
((ms >= line_ms)) || fail "F9 to the image's arrival took $ms ms, less than the line needs ($line_ms ms)"
echo "demo checks passed"
