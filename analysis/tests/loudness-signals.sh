#!/bin/sh
# Writes the loudness reference signals into OUTDIR (made from the descriptions of EBU Tech 3341
# and 3342, plus a true-peak case) as 48 kHz 16-bit stereo WAV files. Files already there are kept,
# and each is written under a temporary name first, so that test runs may share the folder.
# Usage: loudness-signals.sh OUTDIR
set -eu
out=${1:?usage: loudness-signals.sh OUTDIR}
mkdir -p "$out"
work=$(mktemp -d "$out/.work.XXXXXX")
trap 'rm -rf "$work"' EXIT
rate=48000

# tone NAME SECONDS DBFS: a stereo 1 kHz sine, peak at DBFS.
tone() {
    sox -D -n -r $rate -b 16 -c 2 "$work/$1.wav" synth "$2" sine 1000 vol "$3"dB
}

# make NAME SECONDS:DBFS ...: the tones one after another.
make() {
    local name=$1 parts= i=0 seg
    shift
    [ -f "$out/$name.wav" ] && return 0
    for seg in "$@"; do
        i=$((i + 1))
        tone "$name-$i" "${seg%%:*}" "${seg#*:}"
        parts="$parts $work/$name-$i.wav"
    done
    # shellcheck disable=SC2086
    sox -D $parts "$work/$name.wav"
    mv "$work/$name.wav" "$out/$name.wav"
}

# repeated NAME TIMES SECONDS:DBFS ...: the sequence played TIMES times.
repeated() {
    local name=$1 times=$2
    shift 2
    [ -f "$out/$name.wav" ] && return 0
    make "$name-once" "$@"
    sox -D "$out/$name-once.wav" "$work/$name.wav" repeat $((times - 1))
    rm -f "$out/$name-once.wav"
    mv "$work/$name.wav" "$out/$name.wav"
}

# Tech 3341
make tech3341-1 20:-23
make tech3341-2 20:-33
make tech3341-3 10:-36 60:-23 10:-36
make tech3341-4 10:-72 10:-36 60:-23 10:-36 10:-72
make tech3341-5 20:-26 20.1:-20 20:-26
repeated tech3341-9 20 1.34:-20 1.66:-30
repeated tech3341-12 20 0.18:-20 0.22:-30
# Tech 3342
make tech3342-1 20:-20 20:-30
make tech3342-2 20:-20 20:-15
make tech3342-3 20:-40 20:-20
make tech3342-4 20:-50 20:-35 20:-20 20:-35 20:-50

# A sine at a quarter of the rate, 45 degrees (12.5 % of a cycle) on, peaking at -6.02 dBFS
# between its samples: every sample lies at +-0.707 of the peak, 3.01 dB below it.
if [ ! -f "$out/true-peak.wav" ]; then
    sox -D -n -r $rate -b 16 -c 2 "$work/true-peak.wav" synth 5 sine $((rate / 4)) 0 12.5 vol 0.5
    mv "$work/true-peak.wav" "$out/true-peak.wav"
fi
