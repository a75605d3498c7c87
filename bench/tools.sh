#!/usr/bin/env bash
# The file tools of the command line against the programs that use the same libraries or do the
# same work, on one 10-minute stereo file, measured side by side in one run: each figure is the
# median of three processor times, printed as our time over theirs.
# usage: bench/tools.sh <sonalyx binary> [minutes]
set -euo pipefail
program=$(realpath "${1:?usage: tools.sh <sonalyx binary> [minutes]}")
minutes=${2:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

sox -V1 -n -r 44100 -c 2 -b 16 song.wav synth "$((minutes * 60))" sine 80-8000 sine 440 synth pinknoise mix vol 0.5
lame --quiet -b 128 song.wav song.mp3

# Seconds of processor time (user and system) that one command and its children take: the
# machine is shared, so wall-clock time says more about the neighbours than about the program.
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

# compare NAME GOAL "our command" "their command": runs the two in turn, three times each.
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
    r = o / t; printf "%-34s ours %7.3f s  theirs %7.3f s  ratio %5.2f  goal <= %.2f  %s\n", n, o, t, r, g, (r <= g ? "met" : "NOT MET") }'
}

echo "tools: ${minutes}-minute stereo file, 44.1 kHz 16-bit ($(stat -c %s song.wav) bytes)"
compare "mp3-to-wav / mpg123 -w" 1.05 "'$program' mp3-to-wav song.mp3 out.wav" "mpg123 -q -w ref.wav song.mp3"
# The encoder's default quality is 2; lame's own front end defaults to 3.
compare "wav-to-mp3 128 / lame -b 128 -q 2" 1.05 "cp song.wav e.wav && '$program' wav-to-mp3 --bitrate 128 e.wav" \
  "cp song.wav e.wav && lame --quiet -b 128 -q 2 e.wav ref.mp3"
compare "wav-to-mp3 128 -q 3 / lame -b 128" 1.05 "cp song.wav e.wav && '$program' wav-to-mp3 --bitrate 128 --quality 3 e.wav" \
  "cp song.wav e.wav && lame --quiet -b 128 e.wav ref.mp3"
compare "normalize / sox --norm" 0.70 "'$program' normalize song.wav n.wav" "sox --norm song.wav ref.wav"
# Split writes both channels; sox needs one run per channel.
compare "split / sox remix 1 + remix 2" 0.70 "'$program' split song.wav" \
  "sox song.wav l.wav remix 1 && sox song.wav r.wav remix 2"
compare "swap / sox remix 2 1" 0.70 "'$program' swap song.wav" "sox song.wav ref.wav remix 2 1"
