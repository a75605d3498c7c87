#!/usr/bin/env bash
# The whole analyzer in real time: starts sonalyx on the built-in test signal in a 1920 x 1080
# X server, lets it analyse, and reads its CPU time and peak memory from /proc.
# usage: bench/app.sh <sonalyx binary> [seconds]
set -euo pipefail
program=${1:?usage: app.sh <sonalyx binary> [seconds]}
seconds=${2:-30}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# Past the first start, so no device window waits for a click.
mkdir -p "$home/.config/Veltrano"
printf '[General]\nsoundIn=1\nsoundOut=1\n' > "$home/.config/Veltrano/Sonalyx Lab.conf"
# A copy of the program folder, so the run writes its data folders and project there.
folder=$(mktemp -d -p "$home")
cp "$program" "$folder/sonalyx"

export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" SONALYX_AUDIO=virtual
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  "$1/sonalyx" & pid=$!
  sleep 3 # start-up is not part of the steady state
  read -r -a s < /proc/$pid/stat
  t0=$(( s[13] + s[14] )); w0=$(date +%s.%N)
  sleep "$2"
  read -r -a s < /proc/$pid/stat
  t1=$(( s[13] + s[14] )); w1=$(date +%s.%N)
  hwm=$(awk "/VmHWM/ {print \$2}" /proc/$pid/status)
  kill $pid; wait $pid 2>/dev/null || true
  tick=$(getconf CLK_TCK)
  awk -v t0=$t0 -v t1=$t1 -v w0=$w0 -v w1=$w1 -v hz=$tick -v hwm=$hwm "BEGIN {
    wall = w1 - w0; cpu = (t1 - t0) / hz;
    printf \"app wall_s=%.1f cpu_s=%.2f load_pct=%.2f rss_mb=%.1f\n\", wall, cpu, cpu / wall * 100, hwm / 1024 }"
' bash "$folder" "$seconds"
