#!/usr/bin/env bash
# Times every film look on 1080p BGRA frames against the ffmpeg command line applying the look's
# per-pixel stages, sampled into a 32-step .cube file, with lut3d (trilinear) to the same raw
# frames. ffmpeg's time is that of the lut3d command less that of the same command with the null
# filter, per frame. Prints ms per frame and the ratio ffmpeg / ours for the preview and the export
# chain, on 1 and on 8 threads, with the machine's load before and after: on a shared machine the
# times stretch with the load, the ratios much less.
#
# With a second build folder (an earlier version), its times are taken in the same run, right after
# ours, and printed beside them with the ratio earlier / ours; the colour cube alone and the prewarm
# are timed for both too.
#
# Usage: run_comparison.sh <release build folder> [look filter regex] [earlier release build folder]
#   (the folders holding bench/render/bench_render, configured with -DGLIMRA_BUILD_BENCH=ON)
set -euo pipefail

build=${1:?usage: run_comparison.sh <release build folder> [look filter] [earlier build folder]}
filter=${2:-.}
earlier=${3:-}
bench="$build/bench/render/bench_render"
[ -x "$bench" ] || { echo "no $bench: build with -DGLIMRA_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release" >&2; exit 1; }
before=""
if [ -n "$earlier" ]; then
  before="$earlier/bench/render/bench_render"
  [ -x "$before" ] || { echo "no $before" >&2; exit 1; }
fi
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 1; }

frames=60
work=$(mktemp -d "${TMPDIR:-/tmp}/render-comparison.XXXXXX")
cleanup() {
  rm -f "$work"/*.cube "$work"/*.json "$work/frames.bgra"
  rmdir "$work"
}
trap cleanup EXIT

ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30" -frames:v "$frames" \
  -pix_fmt bgra -f rawvideo "$work/frames.bgra"
mapfile -t looks < <(GLIMRA_BENCH_WRITE_CUBES="$work" "$bench")
echo "load before: $(uptime)"
# Look by look (those the filter picks), ours and then the earlier build's, so that both meet the
# same load.
for ((index = 0; index < ${#looks[@]}; ++index)); do
  [[ "${looks[index]}" =~ $filter ]] || continue
  GLIMRA_BENCH_RAW_FRAME="$work/frames.bgra" "$bench" --benchmark_filter="BM_Look/$index/.*/(1|8)/" \
    --benchmark_format=json >"$work/ours-$index.json" 2>/dev/null
  if [ -n "$before" ]; then
    GLIMRA_BENCH_RAW_FRAME="$work/frames.bgra" "$before" --benchmark_filter="BM_Look/$index/.*/(1|8)/" \
      --benchmark_format=json >"$work/before-$index.json" 2>/dev/null
  fi
done
if [ -n "$before" ]; then
  for b in "$bench" "$before" "$bench" "$before"; do
    echo "$b:"
    "$b" --benchmark_filter='BM_CubeAlone|BM_Prewarm' 2>/dev/null | grep '^BM_'
  done
fi

# Seconds ffmpeg takes to filter the raw frames with the given filter on the given thread count.
ffmpeg_seconds() {
  local threads=$1 vf=$2 start end
  start=$(date +%s.%N)
  ffmpeg -hide_banner -loglevel error -threads "$threads" -filter_threads "$threads" \
    -f rawvideo -pix_fmt bgra -s 1920x1080 -r 30 -i "$work/frames.bgra" -vf "$vf" -f null -
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { print e - s }'
}

echo "load after our runs: $(uptime)"
printf '%-28s %3s %10s %10s %10s %8s %8s' look thr 'ours prev' 'ours exp' ffmpeg 'ratio p' 'ratio e'
[ -n "$before" ] && printf ' %10s %10s %8s %8s' 'earl prev' 'earl exp' 'gain p' 'gain e'
printf '\n'
for cube in "$work"/*.cube; do
  look=$(basename "$cube" .cube)
  [[ "$look" =~ $filter ]] || continue
  for threads in 1 8; do
    with=$(ffmpeg_seconds "$threads" "lut3d=file=$cube:interp=trilinear")
    without=$(ffmpeg_seconds "$threads" null)
    theirs=$(awk -v a="$with" -v b="$without" -v n="$frames" 'BEGIN { v = (a - b) * 1000 / n; print (v > 0.001 ? v : 0.001) }')
    times() {
      python3 - "$1" "$look" "$threads" <<'PY'
import glob, json, sys
look, threads = sys.argv[2], sys.argv[3]
times = {}
for b in (b for f in glob.glob(sys.argv[1]) for b in json.load(open(f))["benchmarks"]):
    parts = b["run_name"].split("/")
    if b.get("label") == look and parts[3] == threads:
        times[parts[2]] = b["real_time"]
print(times.get("0", float("nan")), times.get("1", float("nan")))
PY
    }
    read -r preview export < <(times "$work/ours-*.json")
    awk -v l="$look" -v t="$threads" -v p="$preview" -v e="$export" -v f="$theirs" \
      'BEGIN { printf "%-28s %3d %10.2f %10.2f %10.2f %8.2f %8.2f", l, t, p, e, f, f / p, f / e }'
    if [ -n "$before" ]; then
      read -r bp be < <(times "$work/before-*.json")
      awk -v p="$preview" -v e="$export" -v bp="$bp" -v be="$be" \
        'BEGIN { printf " %10.2f %10.2f %8.2f %8.2f", bp, be, bp / p, be / e }'
    fi
    printf '\n'
  done
done
echo "load after: $(uptime)"
echo "goals: ratio at least 1.0 (preview) and 0.7 (export) on 1 and 8 threads; preview under 33 ms on 2 cores (bench_render BM_Look/<look>/0/2)"
