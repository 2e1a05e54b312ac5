#!/usr/bin/env bash
# Makes the speech the jitter buffer's tests play through concealment and
# stretching: espeak-ng's voice, 16-bit mono PCM at 8000 Hz. The tests read
# the committed file; run this only to change it.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
espeak-ng -v en -s 150 -w "$tmp/speech.wav" \
  "The quick brown fox jumps over the lazy dog. Please call me back at seven thirty."
sox -D "$tmp/speech.wav" -r 8000 -c 1 -b 16 -e signed-integer speech-8k.wav
