#!/usr/bin/env bash
# Times the voice chain against the ffmpeg command line running the equivalent filter graph on the
# same 60 s of 48 kHz stereo noise (raw f32le, one thread): input volume, a two-pole high-pass at
# Q 0.7071, low and high shelves of slope 0.8, a peaking band, a soft-knee compressor with mix and
# makeup, output volume. ffmpeg's own cost of reading and passing the samples (the same run with
# anull) is taken off its time; the input is read five times over (300 s) so that this difference
# stands well above the start-up time. Prints both speeds as multiples of real time and their ratio.
#
# Usage: run_comparison.sh <release build folder>   (the folder holding bench/preview/bench_preview)
set -euo pipefail

build=${1:?usage: run_comparison.sh <release build folder>}
bench="$build/bench/preview/bench_preview"
[ -x "$bench" ] || { echo "no $bench: build with -DGLIMRA_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/voice-comparison.XXXXXX")
trap 'rm -f "$work/noise.f32"; rmdir "$work"' EXIT

ours=$(GLIMRA_BENCH_NOISE_OUT="$work/noise.f32" "$bench" --benchmark_filter=VoiceChain \
  --benchmark_format=json 2>/dev/null | grep -o '"realtime": [0-9.e+]*' | head -1 | awk '{ print $2 }')

# The settings of the benchmark's wholeChain(): trim 1.2 dB, high-pass 80 Hz, +3 dB at 130 Hz,
# +2 dB at 1800 Hz (Q 0.9), +2 dB at 7600 Hz, threshold -22 dB, ratio 3, attack 6 ms, release
# 160 ms, knee 6 dB (a knee ratio of 2), mix 0.6, makeup 2 dB, output -1 dB.
graph="volume=1.2dB,highpass=f=80:p=2:width_type=q:w=0.7071,lowshelf=f=130:g=3:width_type=s:w=0.8,\
equalizer=f=1800:width_type=q:w=0.9:g=2,highshelf=f=7600:g=2:width_type=s:w=0.8,\
acompressor=threshold=-22dB:ratio=3:attack=6:release=160:knee=2:mix=0.6:makeup=2dB,volume=-1dB"

run() {
  local start end
  start=$(date +%s.%N)
  ffmpeg -hide_banner -loglevel error -threads 1 -stream_loop 4 -f f32le -ar 48000 -ac 2 -i "$work/noise.f32" \
    -filter_threads 1 -af "$1" -f null -
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { print e - s }'
}
best() {  # the best of three runs
  local a b c
  a=$(run "$1"); b=$(run "$1"); c=$(run "$1")
  printf '%s\n%s\n%s\n' "$a" "$b" "$c" | sort -g | head -1
}

full=$(best "$graph")
base=$(best anull)
theirs=$(awk -v f="$full" -v b="$base" 'BEGIN { print 300 / (f - b) }')

printf 'ours:    %.0f x real time (goal: at least 250)\n' "$ours"
printf 'ffmpeg:  %.0f x real time (%.3f s with the chain, %.3f s passing through)\n' "$theirs" "$full" "$base"
printf 'ratio:   %.2f (ours / ffmpeg; the goal is at least 1.5)\n' "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }')"
