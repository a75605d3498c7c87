#!/usr/bin/env bash
# The whole analyzer in real time, as a user runs it: sonalyx on the built-in test signal in a
# 1920 x 1080 X server, the spectrum in bars with its peak label, both level meters with their
# RMS bars, the correlation meter and the note display. Two figures: the FFT bars, then the
# 1/3-octave bands with dBA. Each prints the program's CPU share, the X server's CPU share over
# the same stretch (both in % of one core, from /proc), the program's peak RSS and the audio
# frames the program lost because it took its buffers too late, then the share of each thread.
# usage: bench/app.sh <sonalyx binary> [seconds] [figure...]   (figures: bars, thirds)
# Run it beside `stress --cpu 2` to see how it degrades under load.
set -euo pipefail
program=${1:?usage: app.sh <sonalyx binary> [seconds] [figure...]}
seconds=${2:-30}
shift $(( $# >= 2 ? 2 : $# ))
figures=("$@")
[ ${#figures[@]} -gt 0 ] || figures=(bars thirds)

run() { # figure
  local figure=$1 home folder
  home=$(mktemp -d)
  # Past the first start, so no device window waits for a click; the meters, RMS bars and note
  # display on, and the band mode of the figure.
  mkdir -p "$home/.config/Veltrano"
  {
    printf '[General]\nsoundIn=1\nsoundOut=1\nShow%%20RMS=true\nShow%%20Note=true\n'
    case $figure in
      bars) printf 'rg_ovtave=4\nrg_filter=0\n' ;;
      thirds) printf 'rg_ovtave=0\nrg_filter=1\n' ;;
      *) echo "app.sh: unknown figure $figure" >&2; exit 2 ;;
    esac
  } > "$home/.config/Veltrano/Sonalyx Lab.conf"
  # A copy of the program folder, so the run writes its data folders and project there.
  folder=$(mktemp -d -p "$home")
  cp "$program" "$folder/sonalyx"
  # The spectrum's display mode lives in the project file: bars.
  mkdir -p "$folder/Analyzer Projects"
  printf '[TMMSpinButton]\r\nSpinBnt238=3\r\n' > "$folder/Analyzer Projects/Default.prj"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" SONALYX_AUDIO=virtual \
    SONALYX_LOST_FRAMES_REPORT="$home/lost" \
    xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
    "$1/sonalyx" & pid=$!
    xpid=$(pgrep -n -f "^Xvfb $DISPLAY ")
    sleep 3 # start-up is not part of the steady state
    ticks() { local s; read -r -a s < /proc/$1/stat; echo $(( s[13] + s[14] )); }
    # Per thread, by name: "name nanoseconds-on-CPU" lines.
    threads() { local t s; for t in /proc/$1/task/*; do read -r -a s < "$t/schedstat" 2>/dev/null || continue
      printf "%s %s\n" "$(tr " " _ < "$t/comm")" "${s[0]}"; done; }
    t0=$(ticks $pid); x0=$(ticks $xpid); w0=$(date +%s.%N); threads $pid > "$HOME/threads0"
    sleep "$2"
    t1=$(ticks $pid); x1=$(ticks $xpid); w1=$(date +%s.%N); threads $pid > "$HOME/threads1"
    hwm=$(awk "/VmHWM/ {print \$2}" /proc/$pid/status)
    kill $pid; wait $pid 2>/dev/null || true
    lost=$(cat "$SONALYX_LOST_FRAMES_REPORT" 2>/dev/null || echo unknown)
    awk -v f="$3" -v t0=$t0 -v t1=$t1 -v x0=$x0 -v x1=$x1 -v w0=$w0 -v w1=$w1 -v hz=$(getconf CLK_TCK) -v hwm=$hwm -v lost="$lost" "BEGIN {
      wall = w1 - w0;
      printf \"app %s wall_s=%.1f cpu_s=%.2f load_pct=%.2f x_pct=%.2f rss_mb=%.1f lost_frames=%s\n\", f, wall,
        (t1 - t0) / hz, (t1 - t0) / hz / wall * 100, (x1 - x0) / hz / wall * 100, hwm / 1024, lost }"
    # Where the share goes, thread by thread (threads of one name summed).
    awk -v hz=1e9 -v wall=$(awk "BEGIN {print $w1 - $w0}") "
      NR == FNR { a[\$1] += \$2; next } { b[\$1] += \$2 }
      END { printf \"  threads:\"; for (n in b) if (b[n] - a[n] > 0) printf \" %s=%.2f\", n, (b[n] - a[n]) / hz / wall * 100; print \"\" }
    " "$HOME/threads0" "$HOME/threads1"
  ' bash "$folder" "$seconds" "$figure"
  rm -rf "$home"
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for f in "${figures[@]}"; do run "$f"; done
