#!/usr/bin/env bash
# The spectrogram command against sox's spectrogram on one 10-minute stereo file, measured side
# by side in one run (median of three processor times each): ours writes the PNG and the CSV, sox
# the PNG alone. Then the peak memory of a 2-hour file, which must stay near what the picture needs.
# usage: bench/spectrogram.sh <sonalyx binary> [minutes]
set -euo pipefail
program=$(realpath "${1:?usage: spectrogram.sh <sonalyx binary> [minutes]}")
minutes=${2:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

sox -V1 -R -n -r 48000 -c 2 -b 16 song.wav synth "$((minutes * 60))" sine 80-8000 sine 440 synth pinknoise mix vol 0.5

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

compare() {
  local name=$1 goal=$2 ours=$3 theirs=$4 o=() t=()
  for _ in 1 2 3; do
    o+=("$(seconds bash -c "$ours")")
    t+=("$(seconds bash -c "$theirs")")
  done
  local mo mt
  mo=$(median3 "${o[@]}")
  mt=$(median3 "${t[@]}")
  awk -v n="$name" -v o="$mo" -v t="$mt" -v g="$goal" 'BEGIN {
    r = o / t; printf "%-40s ours %7.3f s  theirs %7.3f s  ratio %5.2f  goal < %.2f  %s\n", n, o, t, r, g, (r < g ? "met" : "NOT MET") }'
}

echo "spectrogram: ${minutes}-minute stereo file, 48 kHz 16-bit ($(stat -c %s song.wav) bytes)"
compare "PNG / sox spectrogram" 1.00 "'$program' spectrogram --png ours.png song.wav" \
  "sox song.wav -n spectrogram -o theirs.png"
compare "PNG + CSV / sox spectrogram (PNG only)" 1.00 "'$program' spectrogram --png ours.png --csv ours.csv song.wav" \
  "sox song.wav -n spectrogram -o theirs.png"
echo "CSV of FFT 4096, hop 1024: $(stat -c %s ours.csv) bytes"

# Memory: the picture of a 2-hour file takes what its size needs, however long the file is.
rm -f song.wav ours.csv
sox -V1 -R -n -r 16000 -c 1 -b 16 long.wav synth 7200 sine 80-7000 vol 0.5
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
short=$(sox -V1 long.wav short.wav trim 0 60 && peak "$program" spectrogram --png p.png short.wav)
long=$(peak "$program" spectrogram --png p.png long.wav)
awk -v s="$short" -v l="$long" 'BEGIN {
  printf "peak memory, 2 h file / 1 min file: %d kB / %d kB  ratio %.2f  goal < 1.10  %s\n", l, s, l / s, (l / s < 1.10 ? "met" : "NOT MET") }'
