#!/usr/bin/env bash
# Start-up time of the analyzer: from launch to the first spectrum frame of signal on the screen
# (1920 x 1080 X server, built-in test signal, past the first start). The information window may
# still be on top meanwhile. Prints each run and the median.
# usage: bench/startup.sh <sonalyx binary> [runs]
set -euo pipefail
program=${1:?usage: startup.sh <sonalyx binary> [runs]}
runs=${2:-5}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config/Veltrano"
printf '[General]\nsoundIn=1\nsoundOut=1\n' > "$home/.config/Veltrano/Sonalyx Lab.conf"
folder=$(mktemp -d -p "$home")
cp "$program" "$folder/sonalyx"

export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" SONALYX_AUDIO=virtual
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  times=()
  for ((i = 1; i <= $2; i++)); do
    report="$HOME/first-frame"
    rm -f "$report"
    t0=$(date +%s%N)
    SONALYX_FIRST_FRAME_REPORT="$report" "$1/sonalyx" & pid=$!
    for ((k = 0; k < 300; k++)); do [ -s "$report" ] && break; sleep 0.05; done
    kill $pid; wait $pid 2>/dev/null || true
    if [ -s "$report" ]; then
      ms=$(( ($(cat "$report") - t0) / 1000000 ))
    else
      ms=timeout
    fi
    echo "startup run=$i first_frame_ms=$ms"
    times+=("$ms")
  done
  printf "%s\n" "${times[@]}" | grep -v timeout | sort -n | awk "{ a[NR] = \$1 } END { if (NR) printf \"startup median_ms=%d runs=%d\n\", a[int((NR + 1) / 2)], NR }"
' bash "$folder" "$runs"
