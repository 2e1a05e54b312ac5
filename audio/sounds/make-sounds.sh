#!/usr/bin/env bash
# Makes the program's built-in sounds: plain tones from sox and the spoken
# voicemail greeting from espeak-ng, 16-bit mono PCM at 8000 Hz. The build embeds the committed files (EmbedSounds.cmake); run
# this only to change a sound. The number before the dash is the sound's
# resource number, by which the program loads it.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fmt=(-r 8000 -c 1 -b 16 -e signed-integer)

# tone NAME SECONDS FREQUENCY... : one piece, the frequencies mixed
tone() {
  local name=$1 seconds=$2
  shift 2
  local synth=()
  for f in "$@"; do synth+=(sine "$f"); done
  sox -D -n "${fmt[@]}" "$tmp/$name.wav" synth "$seconds" "${synth[@]}" fade t 0.005 -0 0.005 vol 0.4
}
silence() { sox -D -n "${fmt[@]}" "$tmp/$1.wav" trim 0 "$2"; }
# join OUTPUT PIECE...
join() {
  local out=$1
  shift
  local pieces=()
  for p in "$@"; do pieces+=("$tmp/$p.wav"); done
  sox -D "${pieces[@]}" "${fmt[@]}" "$out"
}

tone hi 0.1 1000; tone lo 0.1 970
silence gap1000 1.0; silence gap500 0.5; silence gap200 0.2; silence gap100 0.1; silence gap2000 2.0
# ring: a burst of eight alternating beeps, then a pause
join 185-ring.wav hi lo hi lo hi lo hi lo gap1000
# ring-back heard while the other side rings
tone ringback 1.0 440 480
join 180-ringback.wav ringback gap2000
# busy: half a second on, half off
tone busy 0.5 480 620
join 182-busy.wav busy gap500
# failure: three rising tones
tone f1 0.33 950; tone f2 0.33 1400; tone f3 0.33 1800
join 183-failure.wav f1 f2 f3 gap500
# knock: a second call waits
tone knock 0.15 440
join 836-knock.wav knock gap100 knock gap1000
# key tone of the dial pad
tone key 0.08 697 1209
join 832-key.wav key
# hold and resume: falling and rising pairs
tone h1 0.15 660; tone h2 0.15 440
join 835-hold.wav h1 h2
join 834-resume.wav h2 h1
# the voicemail greeting a caller hears before the beep (the user may record
# one of their own)
espeak-ng -v en-us -s 160 -w "$tmp/greeting-voice.wav" "Hello. Please leave your message after the tone."
sox -D "$tmp/greeting-voice.wav" "${fmt[@]}" 873-greeting.wav vol 0.8
# beep: voicemail and the one-minute warning
tone beep 0.25 1000
join 874-beep.wav beep
# short signals
tone s1 0.12 800
join 875-signal.wav s1 gap100 s1
tone s2 0.2 660
join 181-notice.wav s2
tone s3 0.2 880
join 184-alert.wav s3
# near silence that keeps a device awake
silence tick 0.5
join 718-silence.wav tick
# the speaker test of the audio wizard: a scale up and down, about 8.3 s
notes=()
for f in 523 587 659 698 784 880 988 1047 1047 988 880 784 698 659 587 523; do
  tone "n$f" 0.45 "$f"
  notes+=("n$f" gap50)
done
silence gap50 0.05; silence tail 0.3
join 1035-speakertest.wav "${notes[@]}" tail
