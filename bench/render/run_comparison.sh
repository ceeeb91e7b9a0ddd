#!/usr/bin/env bash
# Times every film look on 1080p BGRA frames against the ffmpeg command line applying the look's
# per-pixel stages, sampled into a 32-step .cube file, with lut3d (trilinear) to the same raw
# frames. ffmpeg's time is that of the lut3d command less that of the same command with the null
# filter, per frame. Prints ms per frame and the ratio ffmpeg / ours for the preview and the export
# chain, on 1 and on 8 threads, with the machine's load before and after: on a shared machine the
# times stretch with the load, the ratios much less.
#
# Usage: run_comparison.sh <release build folder> [look filter regex]
#   (the folder holding bench/render/bench_render, configured with -DGLIMRA_BUILD_BENCH=ON)
set -euo pipefail

build=${1:?usage: run_comparison.sh <release build folder> [look filter]}
filter=${2:-.}
bench="$build/bench/render/bench_render"
[ -x "$bench" ] || { echo "no $bench: build with -DGLIMRA_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 1; }

frames=60
work=$(mktemp -d "${TMPDIR:-/tmp}/render-comparison.XXXXXX")
cleanup() {
  rm -f "$work"/*.cube "$work/frames.bgra" "$work/ours.json"
  rmdir "$work"
}
trap cleanup EXIT

ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30" -frames:v "$frames" \
  -pix_fmt bgra -f rawvideo "$work/frames.bgra"
GLIMRA_BENCH_WRITE_CUBES="$work" "$bench"
GLIMRA_BENCH_RAW_FRAME="$work/frames.bgra" "$bench" --benchmark_filter='BM_Look/.*/(1|8)/' \
  --benchmark_format=json >"$work/ours.json" 2>/dev/null

# Seconds ffmpeg takes to filter the raw frames with the given filter on the given thread count.
ffmpeg_seconds() {
  local threads=$1 vf=$2 start end
  start=$(date +%s.%N)
  ffmpeg -hide_banner -loglevel error -threads "$threads" -filter_threads "$threads" \
    -f rawvideo -pix_fmt bgra -s 1920x1080 -r 30 -i "$work/frames.bgra" -vf "$vf" -f null -
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { print e - s }'
}

echo "load before: $(uptime)"
printf '%-28s %3s %10s %10s %10s %8s %8s\n' look thr 'ours prev' 'ours exp' ffmpeg 'ratio p' 'ratio e'
for cube in "$work"/*.cube; do
  look=$(basename "$cube" .cube)
  [[ "$look" =~ $filter ]] || continue
  for threads in 1 8; do
    with=$(ffmpeg_seconds "$threads" "lut3d=file=$cube:interp=trilinear")
    without=$(ffmpeg_seconds "$threads" null)
    theirs=$(awk -v a="$with" -v b="$without" -v n="$frames" 'BEGIN { v = (a - b) * 1000 / n; print (v > 0.001 ? v : 0.001) }')
    read -r preview export < <(python3 - "$work/ours.json" "$look" "$threads" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
look, threads = sys.argv[2], sys.argv[3]
times = {}
for b in data["benchmarks"]:
    parts = b["run_name"].split("/")
    if b.get("label") == look and parts[3] == threads:
        times[parts[2]] = b["real_time"]
print(times.get("0", float("nan")), times.get("1", float("nan")))
PY
)
    awk -v l="$look" -v t="$threads" -v p="$preview" -v e="$export" -v f="$theirs" \
      'BEGIN { printf "%-28s %3d %10.2f %10.2f %10.2f %8.2f %8.2f\n", l, t, p, e, f, f / p, f / e }'
  done
done
echo "load after: $(uptime)"
echo "goals: ratio at least 1.0 (preview) and 0.7 (export) on 1 and 8 threads; preview under 33 ms on 2 cores (bench_render BM_Look/<look>/0/2)"
