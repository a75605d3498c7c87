#!/usr/bin/env bash
# The loudness command on one 10-minute stereo file: its real-time factor (audio seconds per
# second of processor time), and its time against ffmpeg's ebur128 filter (with true peak, as
# ours measures it) when ffmpeg is installed. Each time is the median of three processor times.
# usage: bench/loudness.sh <sonalyx binary> [minutes]
set -euo pipefail
program=$(realpath "${1:?usage: loudness.sh <sonalyx binary> [minutes]}")
minutes=${2:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

sox -V1 -n -r 48000 -c 2 -b 16 song.wav synth "$((minutes * 60))" sine 80-8000 sine 440 synth pinknoise mix vol 0.5

# Seconds of processor time (user and system) of one command and its children.
seconds() {
  local out
  if ! out=$( { TIMEFORMAT='%U %S'; time "$@" >/dev/null 2>"$work/err"; } 2>&1 ); then
    echo "failed: $*" >&2
    cat "$work/err" >&2
    exit 1
  fi
  awk '{ printf "%.4f\n", $1 + $2 }' <<<"$out"
}
median3() { printf '%s\n' "$@" | sort -g | sed -n 2p; }

ours=()
for _ in 1 2 3; do ours+=("$(seconds "$program" loudness song.wav)"); done
mo=$(median3 "${ours[@]}")
echo "loudness: ${minutes}-minute stereo file, 48 kHz 16-bit"
"$program" loudness song.wav
awk -v o="$mo" -v s="$((minutes * 60))" 'BEGIN {
  r = s / o; printf "%-34s %7.3f s  real-time factor %6.0f  goal >= 200  %s\n", "sonalyx loudness", o, r, (r >= 200 ? "met" : "NOT MET") }'

if command -v ffmpeg >/dev/null; then
  theirs=()
  for _ in 1 2 3; do
    theirs+=("$(seconds ffmpeg -nostdin -hide_banner -nostats -i song.wav -af ebur128=peak=true -f null -)")
  done
  mt=$(median3 "${theirs[@]}")
  awk -v o="$mo" -v t="$mt" 'BEGIN {
    r = o / t; printf "%-34s ours %7.3f s  theirs %7.3f s  ratio %5.2f  goal < 1.00  %s\n", "loudness / ffmpeg ebur128", o, t, r, (r < 1 ? "met" : "NOT MET") }'
else
  echo "ffmpeg is not installed: the real-time factor alone"
fi
