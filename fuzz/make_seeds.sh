#!/usr/bin/env bash
# Seeds for the fuzz corpora, made as the tests make their fixtures: short sox signals in every
# format the wave reader takes, lame and twolame streams, and the text files of the program.
# Usage: make_seeds.sh ROOT SEEDS
set -euo pipefail
seeds=$2
w="$seeds/wave"; m="$seeds/mpeg"
sox -n -r 8000 -c 1 -b 8 "$w/pcm8.wav" synth 0.05 sine 440
sox -n -r 8000 -c 2 -b 16 "$w/pcm16.wav" synth 0.05 sine 440 sine 660
sox -n -r 8000 -c 2 -b 24 "$w/pcm24.wav" synth 0.05 sine 440
sox -n -r 8000 -c 2 -b 32 -t wavpcm "$w/pcm32.wav" synth 0.05 sine 440
sox -n -r 8000 -c 2 -e floating-point -b 32 "$w/float32.wav" synth 0.05 sine 440
sox -n -r 8000 -c 1 -e floating-point -b 64 "$w/float64.wav" synth 0.05 sine 440
sox -n -r 8000 -c 1 -e mu-law "$w/mulaw.wav" synth 0.05 sine 440
sox -n -r 8000 -c 1 -e a-law "$w/alaw.wav" synth 0.05 sine 440
sox -n -r 8000 -c 2 -e ima-adpcm "$w/ima.wav" synth 0.1 sine 440
sox -n -r 8000 -c 2 -e ms-adpcm "$w/msadpcm.wav" synth 0.1 sine 440
sox -n -r 8000 -c 6 -b 16 "$w/six.wav" synth 0.02 sine 440
# WAVE_FORMAT_EXTENSIBLE, INFO texts and a display chunk after the data.
python3 - "$w" <<'PY'
import struct, sys, os
d = sys.argv[1]
def chunk(i, b): return i + struct.pack('<I', len(b)) + b + (b'\0' if len(b) % 2 else b'')
fmt = struct.pack('<HHIIHH', 1, 1, 8000, 16000, 2, 16)
data = b''.join(struct.pack('<h', (i * 517) % 30000 - 15000) for i in range(200))
info = b'INFO' + chunk(b'INAM', b'Seed\0') + chunk(b'ICMT', b'made for the fuzzer\0')
disp = struct.pack('<I', 1) + b'display text\0'
body = b'WAVE' + chunk(b'fmt ', fmt) + chunk(b'data', data) + chunk(b'LIST', info) + chunk(b'DISP', disp)
open(os.path.join(d, 'info.wav'), 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
ext = struct.pack('<HHIIHHHHI', 0xFFFE, 2, 8000, 32000, 4, 16, 22, 16, 3) + bytes.fromhex('0100000000001000800000aa00389b71')
body = b'WAVE' + chunk(b'fmt ', ext) + chunk(b'data', data)
open(os.path.join(d, 'extensible.wav'), 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
# A recording cut off by a kill: sizes behind the data actually written.
body = b'WAVE' + chunk(b'fmt ', fmt) + b'data' + struct.pack('<I', 100) + data
open(os.path.join(d, 'killed.wav'), 'wb').write(b'RIFF' + struct.pack('<I', 36) + body)
PY
# MPEG: layer 3 of both versions, layer 2, a cut one, one in a wave file, an ID3 tag.
src="$seeds/src.wav"
sox -n -r 44100 -c 2 -b 16 "$src" synth 0.2 sine 440 sine 660
lame --quiet -b 128 "$src" "$m/l3.mp3"
sox -n -r 22050 -c 1 -b 16 "$seeds/mono.wav" synth 0.2 sine 440
lame --quiet -b 32 -m m --tt Seed --ta Fuzz "$seeds/mono.wav" "$m/l3lsf.mp3"
lame --quiet -V 4 --id3v1-only --tt Seed "$src" "$m/vbr.mp3"
if command -v twolame >/dev/null; then twolame -q -b 192 "$src" "$m/l2.mp2" >/dev/null 2>&1 || true; fi
head -c 1500 "$m/l3.mp3" > "$m/cut.mp3"
python3 - "$m" <<'PY'
import struct, sys, os
d = sys.argv[1]
mp3 = open(os.path.join(d, 'l3.mp3'), 'rb').read()
def chunk(i, b): return i + struct.pack('<I', len(b)) + b + (b'\0' if len(b) % 2 else b'')
fmt = struct.pack('<HHIIHHHHIHHH', 0x55, 2, 44100, 16000, 1, 0, 12, 1, 2, 417, 1, 1393)
body = b'WAVE' + chunk(b'fmt ', fmt) + chunk(b'fact', struct.pack('<I', 8820)) + chunk(b'data', mp3)
open(os.path.join(d, 'riff.mp3'), 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
dmg = bytearray(mp3); dmg[len(mp3)//2:len(mp3)//2 + 600] = bytes(600)
open(os.path.join(d, 'damaged.mp3'), 'wb').write(bytes(dmg))
PY
rm -f "$src" "$seeds/mono.wav"
# Saved spectra, project files, memo files and band files.
printf '0\r\n12\r\n-5\r\n2147483647\r\n300\r\n' > "$seeds/sav/spectrum.sav"
printf '1\r\n2\r\nx3\r\n' > "$seeds/sav/bad.sav"
printf '[Analyzer]\r\nFFTLength=2048\r\nWindow=$2\r\n[Main]\r\nFreeze=1\r\nColor=0x00FF00\r\n; note\r\n[COLOR]\r\ncolor1=255\r\n' > "$seeds/ini/project.ini"
printf 'key=before any section\n[Empty]\n[a]\nk=v\nk=w\n=novalue\n' > "$seeds/ini/odd.ini"
printf 'Sonalyx Peak Data\r\n______\r\nTime     Frequency   Level\r\n00:00:01  1000 Hz  -12 dB\r\n' > "$seeds/memo/peak.txt"
printf 'Frequency Data\n0:01.5\t31\t-40\t-38\t-36\t-35\t-30\t-28\t-27\t-25\t-22\t-20\t-19\t-18\n\xe9t\xe9\n' > "$seeds/memo/freq.txt"
for i in $(seq 1 32); do echo "-$((i % 40))"; done > "$seeds/band/measured.txt"
printf -- '-36\r\n-34\r\n\r\n' > "$seeds/band/empty_line.txt"
# Microphone response files: headers, every separator, phase columns, a fault.
printf '"Sens Factor =-1.378dB, SERNO: 7000123"\r\n*1000Hz -40.3\r\n20 -1.5 12\r\n1000 0 0\r\n20000 2.5 -30\r\n' > "$seeds/mic/headers.txt"
printf '10,0.5\n100, -0.2\n1000;0\n10000\t3\n' > "$seeds/mic/separators.txt"
printf '100 0\n1000 1\n500 2\n' > "$seeds/mic/falling.txt"
