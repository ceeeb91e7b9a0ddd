#!/usr/bin/env bash
# Runs bench_media and the `ffmpeg` command doing the same work on the same inputs, and prints
# frames per second for both and their ratio (ours / ffmpeg; 1.0 or more means no slower).
#
#   bench/media/run_comparison.sh [release build folder | path/to/bench_media]
#
# Build the benchmark in a release folder first, e.g.
#   cmake -S . -B build/media-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLIMRA_BUILD_BENCH=ON
#   ninja -C build/media-release bench_media
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
bench="${1:-$repo/build/bench}"
[[ -d "$bench" ]] && bench="$bench/bench/media/bench_media"
if [[ ! -x "$bench" ]]; then
  echo "bench_media not found at $bench" >&2
  exit 1
fi
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed to read the results" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/glimra-media-compare-XXXXXX")"
files=(raw.bgra clip.mp4 stream.h264 bench.json out1.mp4 out0.mp4)
cleanup() {
  for f in "${files[@]}"; do rm -f "$work/$f"; done
  rmdir "$work" 2>/dev/null || true
}
trap cleanup EXIT

frames=60          # encoded: raw 1080p BGRA is 8 MB a frame
decode_frames=300  # decoded: enough that start-up costs do not count
ff=(ffmpeg -hide_banner -loglevel error -nostdin -y)

echo "Preparing 1080p inputs in $work ..."
"${ff[@]}" -f lavfi -i "testsrc2=size=1920x1080:rate=30" -frames:v $frames -pix_fmt bgra -f rawvideo "$work/raw.bgra"
# The writer's defaults: libx264 veryfast, crf 20, a key frame every 2 s, 4:2:0.
encode_args=(-f rawvideo -pix_fmt bgra -s 1920x1080 -r 30 -i "$work/raw.bgra"
             -c:v libx264 -preset veryfast -crf 20 -g 60 -pix_fmt yuv420p -movflags +faststart)
"${ff[@]}" -f lavfi -i "testsrc2=size=1920x1080:rate=30" -frames:v $decode_frames \
  -c:v libx264 -preset veryfast -crf 20 -g 60 -pix_fmt yuv420p -movflags +faststart "$work/clip.mp4"
# A live camera stream: no B-frames, parameter sets before each IDR picture.
"${ff[@]}" -f lavfi -i "testsrc2=size=1920x1080:rate=30" -frames:v $decode_frames -c:v libx264 -preset veryfast \
  -tune zerolatency -b:v 8M -g 30 -pix_fmt yuv420p -f h264 "$work/stream.h264"

echo "Running bench_media ..."
GLIMRA_BENCH_CLIP="$work/clip.mp4" GLIMRA_BENCH_RAW="$work/raw.bgra" GLIMRA_BENCH_STREAM="$work/stream.h264" \
  "$bench" --benchmark_format=json --benchmark_out="$work/bench.json" --benchmark_out_format=json >/dev/null

# Best of three runs, as frames per second. The time is ffmpeg's own "-benchmark" real time of
# its processing loop, so process start-up does not count against it.
ffmpeg_fps() {
  python3 - "$@" <<'PY'
import re, subprocess, sys, time
frames = int(sys.argv[1]); cmd = sys.argv[2:]
cmd = [a if a != "error" else "info" for a in cmd]  # -benchmark reports at info level
cmd.insert(1, "-benchmark"); cmd.insert(1, "-nostats")
best = None
for _ in range(3):
    t = time.perf_counter()
    run = subprocess.run(cmd, check=True, stderr=subprocess.PIPE, text=True)
    t = time.perf_counter() - t
    m = re.search(r"rtime=([0-9.]+)s", run.stderr)
    if m: t = float(m.group(1))
    best = t if best is None else min(best, t)
print(f"{frames / best:.2f}")
PY
}

echo "Running ffmpeg ..."
decode_fps=$(ffmpeg_fps $decode_frames "${ff[@]}" -threads 0 -i "$work/clip.mp4" -sws_flags bilinear -pix_fmt bgra -f null -)
encode1_fps=$(ffmpeg_fps $frames "${ff[@]}" "${encode_args[@]}" -threads 1 "$work/out1.mp4")
encode0_fps=$(ffmpeg_fps $frames "${ff[@]}" "${encode_args[@]}" -threads 0 "$work/out0.mp4")
stream_fps=$(ffmpeg_fps $decode_frames "${ff[@]}" -threads 1 -flags low_delay -f h264 -i "$work/stream.h264" \
  -sws_flags bilinear -pix_fmt bgra -f null -)

python3 - "$work/bench.json" "$decode_fps" "$encode1_fps" "$encode0_fps" "$stream_fps" <<'PY'
import json, re, sys
# Repeated benchmarks count by their best run, as ffmpeg does above.
results = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "aggregate" or b.get("fps") is None:
        continue
    key = re.sub(r"/(min_time|repeats):[^/]*|/real_time", "", b["name"])
    results[key] = max(results.get(key, 0), b["fps"])
rows = [("decode 1080p to BGRA", "BM_Decode1080pToBgra", sys.argv[2]),
        ("encode 1080p, 1 thread", "BM_Encode1080p/threads:1", sys.argv[3]),
        ("encode 1080p, all threads", "BM_Encode1080p/threads:0", sys.argv[4]),
        ("stream decode 1080p30", "BM_StreamDecode1080p30", sys.argv[5])]
print(f"{'work':28} {'ours fps':>10} {'ffmpeg fps':>11} {'ratio':>7}")
for label, key, theirs in rows:
    ours = results.get(key)
    theirs = float(theirs)
    ratio = f"{ours / theirs:7.2f}" if ours else "    n/a"
    print(f"{label:28} {ours or 0:10.1f} {theirs:11.1f} {ratio}")
print("(ratio = ours / ffmpeg; ffmpeg timed by its -benchmark real time)")
PY
