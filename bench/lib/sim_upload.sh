# Shell helpers (sourced) for runs of the real program against the simulated
# instrument: one quorlink-sim per COM port, each with a settings file of its
# own, firmware packages, and one unattended upload.
# Needs: $program and $sim (the two executables) and $work (a scratch folder
# of the caller's own).

# need_executables: ends the caller with a hint when $program or $sim is not built.
need_executables() {
  local exe
  for exe in "$program" "$sim"; do
    [[ -x $exe ]] || { echo "$exe is missing: build quorlink and quorlink-sim first." >&2; exit 1; }
  done
}

# start_sim PORT [SIM OPTIONS...]: quorlink-sim as COM<PORT>, a Reference
# Standard at 9600 8N1, in $work/<PORT>; images it receives are kept in
# $work/<PORT>/images, its result lines in $work/<PORT>/result. Waits until it
# serves; fails when it does not within 5 s. Writes $work/<PORT>/Quorlink.ini.
start_sim() {
  local port=$1
  shift
  local dir=$work/$port
  rm -rf "$dir"
  mkdir -p "$dir/images"
  "$sim" --link "$dir/COM$port" --device rs --image-dir "$dir/images" \
    --result "$dir/result" "$@" > "$dir/sim.log" 2>&1 &
  echo $! > "$dir/sim.pid"
  local _
  for _ in $(seq 100); do
    grep -q '^READY' "$dir/sim.log" 2>/dev/null && break
    sleep 0.05
  done
  if ! grep -q '^READY' "$dir/sim.log"; then
    echo "quorlink-sim did not start:" >&2
    cat "$dir/sim.log" >&2
    return 1
  fi
  cat > "$dir/Quorlink.ini" <<INI
[PORTS]
COM$port=$dir/COM$port
[PORT]
Port=$port
LastUsedPort=1
[COM]
Device$port=0
BaudRate$port=9600
Databits$port=4
Parity$port=0
StopBit$port=0
INI
}

# write_settings FILE PORT...: one settings file naming the instruments that start_sim started
# on every PORT, each at 9600 8N1, for runs that share it.
write_settings() {
  local file=$1 port
  shift
  {
    echo "[PORTS]"
    for port; do echo "COM$port=$work/$port/COM$port"; done
    printf '[PORT]\nPort=%s\nLastUsedPort=1\n[COM]\n' "$1"
    for port; do
      printf 'Device%s=0\nBaudRate%s=9600\nDatabits%s=4\nParity%s=0\nStopBit%s=0\n' \
        "$port" "$port" "$port" "$port" "$port"
    done
  } > "$file"
}

# stop_sim PORT
stop_sim() {
  local pid
  pid=$(cat "$work/$1/sim.pid" 2>/dev/null) || return 0
  rm -f "$work/$1/sim.pid"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# Every simulator still running, for the caller's exit trap.
stop_all_sims() {
  local file
  for file in "$work"/*/sim.pid; do
    if [[ -f $file ]]; then stop_sim "$(basename "$(dirname "$file")")"; fi
  done
}

# run_limit_s BYTES PACED: how long an unattended upload of BYTES may take before it counts as
# hung. The program's YMODEM limits: a wait for a byte ends after 30 s and the tenth error ends
# the transfer, so 300 s of silence at most; start-up and reset take seconds (30 s allowed on a
# loaded machine); a line paced at 57600 baud (PACED 1) adds the image's line time twice over.
run_limit_s() {
  local line_s=0
  [[ $2 == 1 ]] && line_s=$(($1 * 10 * 2 / 57600))
  echo $((30 + 10 * 30 + line_s))
}

# make_image PATH SIZE VERSION: SIZE random bytes carrying the marker
# QUORLINK-FW-VERSION=<VERSION> at offset 1024 (SIZE must leave room for it).
make_image() {
  local path=$1 size=$2 version=$3
  head -c "$size" /dev/urandom > "$path"
  printf 'QUORLINK-FW-VERSION=%s;' "$version" |
    dd of="$path" bs=1 seek=1024 conv=notrunc status=none
}

# make_package ZIP IMAGE [TEXT FILES...]: a firmware package holding IMAGE as
# run.exe and the text files, all without folders. The name of ZIP must start
# with rs_fw (or sg_fw) for the window to take it.
make_package() {
  local zip=$1 image=$2
  shift 2
  local dir
  dir=$(mktemp -d "$work/package.XXXXXX")
  cp "$image" "$dir/run.exe"
  [[ $# -eq 0 ]] || cp "$@" "$dir/"
  rm -f "$zip"
  zip -q -j -X "$zip" "$dir"/*
  rm -rf "$dir"
}

# upload PORT FILE LIMIT_S [SETTINGS]: the unattended run (-com<PORT> -fw<FILE>)
# without a display, with the wire trace on, reading the settings file SETTINGS
# ($work/<PORT>/Quorlink.ini unless given). Writes $work/<PORT>/exit (the exit code, or
# "hang" when it outlived LIMIT_S seconds and was killed), $work/<PORT>/start
# and $work/<PORT>/end (seconds since the epoch), $work/<PORT>/seconds and the
# trace (standard error) in $work/<PORT>/trace. FILE must be a package: a bare
# image other than "run.exe" itself is declined without a display (exit -6).
upload() {
  local port=$1 file=$2 limit=$3 dir=$work/$1 start end code
  local settings=${4:-$dir/Quorlink.ini}
  start=$(date +%s.%N)
  set +e
  env -u DISPLAY -u WAYLAND_DISPLAY QUORLINK_INI="$settings" \
    QT_LOGGING_RULES="quorlink.ymodem.debug=true" \
    timeout --kill-after=5 "$limit" "$program" "-com$port" "-fw$file" \
    > "$dir/stdout" 2> "$dir/trace"
  code=$?
  set -e
  end=$(date +%s.%N)
  [[ $code -eq 124 || $code -eq 137 ]] && code=hang
  echo "$code" > "$dir/exit"
  echo "$start" > "$dir/start"
  echo "$end" > "$dir/end"
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f\n", b - a}' > "$dir/seconds"
}

# intact PORT IMAGE: the instrument on PORT keeps a byte-identical copy of
# IMAGE (received as run.exe).
intact() {
  cmp -s "$2" "$work/$1/images/run.exe"
}

# ask PORT COMMAND: sends COMMAND with CR LF at 9600 baud (the instrument's own
# line) and prints the answer line without its line end; empty after 2 s
# without one.
ask() {
  local link=$work/$1/COM$1 answer=""
  stty -F "$link" 9600 cs8 -parenb -cstopb raw -echo
  exec {fd}<> "$link"
  printf '%s\r\n' "$2" >&"$fd"
  IFS= read -r -t 2 answer <&"$fd" || true
  exec {fd}>&-
  printf '%s\n' "${answer%$'\r'}"
}

# The data phase of a run's wire trace, whose data block lines read "block N, 1024 bytes, reply
# ACK, retries R, D ms (at T ms)", T when the block was first sent and D until its reply. Prints
# "<ms from the first send of data block 1 to the last data block's reply> <data blocks>
# <blocks sent again> <longest data block ms>"; nothing when the trace holds no data block.
data_phase() {
  awk '/quorlink.ymodem: block [1-9][0-9]*,/ {
         d = $10; t = $13
         if (n == 0) first = t
         last_end = t + d; n++
         r = $9; sub(/,/, "", r); retries += r
         if (d + 0 > longest) longest = d + 0
       }
       END { if (n > 0) print last_end - first, n, retries + 0, longest }' "$1"
}

median() {
  sort -n | awk '{a[NR]=$1} END {if (NR == 0) print "-"; else if (NR % 2) print a[(NR+1)/2];
                 else printf "%.2f\n", (a[NR/2] + a[NR/2+1]) / 2}'
}
