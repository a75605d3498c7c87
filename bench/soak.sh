#!/usr/bin/env bash
# A long live run: sonalyx on the built-in test signal in a 1920 x 1080 X server with every display
# moving (spectrum bars with the peak label, both level meters with their RMS bars, the correlation
# meter, the note display). The resident memory (VmRSS) is sampled every 10 s; growth is counted
# from the sample at the end of the first minute, when every display and cache has settled. The
# dropped figure is the count of captured frames the program lost because it took its buffers too
# late, as the program reports it when its window closes. Each minute a line on stderr shows what
# the memory is made of (anonymous, file, heap), so a growth can be traced.
# Prints exactly one line on stdout:
#   soak minutes=… rss_start_mb=… rss_end_mb=… growth_mb=… dropped=…
# usage: bench/soak.sh <sonalyx binary> [minutes]
set -euo pipefail
program=${1:?usage: soak.sh <sonalyx binary> [minutes]}
minutes=${2:-60}
[ "$minutes" -ge 2 ] || { echo "soak.sh: at least 2 minutes (the first one is the warm-up)" >&2; exit 2; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# Past the first start, so no device window waits for a click; the meters, RMS bars and note
# display on, the spectrum in FFT bars.
mkdir -p "$home/.config/Veltrano"
printf '[General]\nsoundIn=1\nsoundOut=1\nShow%%20RMS=true\nShow%%20Note=true\nrg_ovtave=4\nrg_filter=0\n' \
  > "$home/.config/Veltrano/Sonalyx Lab.conf"
# A copy of the program folder, so the run writes its data folders and project there.
folder=$(mktemp -d -p "$home")
cp "$program" "$folder/sonalyx"
mkdir -p "$folder/Analyzer Projects"
printf '[TMMSpinButton]\r\nSpinBnt238=3\r\n' > "$folder/Analyzer Projects/Default.prj"

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" SONALYX_AUDIO=virtual \
  SONALYX_LOST_FRAMES_REPORT="$home/lost" \
  xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  set -u
  "$1/sonalyx" & pid=$!
  minutes=$2
  kb() { awk -v k="$1:" "\$1 == k {print \$2}" /proc/$pid/status; }
  heap() { awk "/\\[heap\\]/ {h = 1; next} h && /^Rss:/ {print \$2; exit}" /proc/$pid/smaps 2>/dev/null; }
  samples=$(( minutes * 6 ))
  base=""; last=""
  for ((i = 1; i <= samples; i++)); do
    sleep 10
    if ! kill -0 $pid 2>/dev/null; then echo "soak: the program ended after $((i * 10)) s" >&2; exit 1; fi
    last=$(kb VmRSS)
    [ $i -eq 6 ] && base=$last
    if (( i % 6 == 0 )); then
      echo "soak minute=$((i / 6)) rss_kb=$last anon_kb=$(kb RssAnon) file_kb=$(kb RssFile) heap_kb=$(heap) threads=$(kb Threads) lost=$(cat "$SONALYX_LOST_FRAMES_REPORT" 2>/dev/null || echo 0)" >&2
    fi
  done
  # Ended as from outside: the program closes its window, writing its last lost-frame count.
  kill $pid
  for ((k = 0; k < 300; k++)); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && { echo "soak: the program did not end on SIGTERM" >&2; kill -9 $pid; }
  wait $pid 2>/dev/null || true
  lost=$(cat "$SONALYX_LOST_FRAMES_REPORT" 2>/dev/null || echo unknown)
  awk -v m="$minutes" -v b="$base" -v e="$last" -v lost="$lost" "BEGIN {
    printf \"soak minutes=%d rss_start_mb=%.1f rss_end_mb=%.1f growth_mb=%.2f dropped=%s\n\", m, b / 1024, e / 1024, (e - b) / 1024, lost }"
' bash "$folder" "$minutes"
