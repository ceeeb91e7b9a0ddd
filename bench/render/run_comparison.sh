#!/usr/bin/env bash
# Times every film look on 1080p BGRA frames against the ffmpeg command line applying the look's
# per-pixel stages, sampled into a 32-step .cube file, with lut3d (trilinear) to the same raw
# frames. ffmpeg's time is that of the lut3d command less that of the same command with the null
# filter, per frame. Prints ms per frame and the ratio ffmpeg / ours for the preview and the export
# chain, on 1 and on 8 threads, with the machine's load before and after.
#
# On a shared machine the times stretch with the load, and each core's speed changes from second to
# second. So the runs go look by look, ours right before ffmpeg's, in several rounds
# (GLIMRA_BENCH_ROUNDS, 3 by default); the figures are the medians over the rounds, and the ratios
# those of the medians.
#
# With a second build folder (an earlier version), its times are taken in the same rounds, right
# after ours, and printed beside them with the ratio earlier / ours; the colour cube alone and the
# prewarm are timed for both too.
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
  rm -f "$work"/*.cube "$work"/*.json "$work/ffmpeg.txt" "$work/frames.bgra"
  rmdir "$work"
}
trap cleanup EXIT

ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30" -frames:v "$frames" \
  -pix_fmt bgra -f rawvideo "$work/frames.bgra"
mapfile -t looks < <(GLIMRA_BENCH_WRITE_CUBES="$work" "$bench")
echo "load before: $(uptime)"
rounds=${GLIMRA_BENCH_ROUNDS:-3}

# Seconds ffmpeg takes to filter the raw frames with the given filter on the given thread count.
ffmpeg_seconds() {
  local threads=$1 vf=$2 start end
  start=$(date +%s.%N)
  ffmpeg -hide_banner -loglevel error -threads "$threads" -filter_threads "$threads" \
    -f rawvideo -pix_fmt bgra -s 1920x1080 -r 30 -i "$work/frames.bgra" -vf "$vf" -f null -
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { print e - s }'
}

# Round by round, look by look (those the filter picks): ours, the earlier build's, then ffmpeg's,
# so that all three meet the same load.
for ((round = 1; round <= rounds; ++round)); do
  for ((index = 0; index < ${#looks[@]}; ++index)); do
    look=${looks[index]}
    [[ "$look" =~ $filter ]] || continue
    GLIMRA_BENCH_RAW_FRAME="$work/frames.bgra" "$bench" --benchmark_filter="BM_Look/$index/.*/(1|8)/" \
      --benchmark_format=json >"$work/ours-$index-$round.json" 2>/dev/null
    if [ -n "$before" ]; then
      GLIMRA_BENCH_RAW_FRAME="$work/frames.bgra" "$before" --benchmark_filter="BM_Look/$index/.*/(1|8)/" \
        --benchmark_format=json >"$work/before-$index-$round.json" 2>/dev/null
    fi
    for threads in 1 8; do
      with=$(ffmpeg_seconds "$threads" "lut3d=file=$work/$look.cube:interp=trilinear")
      without=$(ffmpeg_seconds "$threads" null)
      awk -v a="$with" -v b="$without" -v n="$frames" -v l="$look" -v t="$threads" \
        'BEGIN { v = (a - b) * 1000 / n; print l, t, (v > 0.001 ? v : 0.001) }' >>"$work/ffmpeg.txt"
    done
  done
  echo "load after round $round: $(uptime)"
done
if [ -n "$before" ]; then
  for b in "$bench" "$before" "$bench" "$before"; do
    echo "$b:"
    "$b" --benchmark_filter='BM_CubeAlone|BM_Prewarm' 2>/dev/null | grep '^BM_'
  done
fi

python3 - "$work" "$filter" "${before:+earlier}" "${looks[@]}" <<'PY'
import glob, json, re, statistics, sys
work, pattern, earlier, looks = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]

def ours(prefix):
    # (look, threads, quality) -> times over the rounds
    times = {}
    for f in glob.glob(f"{work}/{prefix}-*.json"):
        for b in json.load(open(f))["benchmarks"]:
            parts = b["run_name"].split("/")
            times.setdefault((b["label"], parts[3], parts[2]), []).append(b["real_time"])
    return times

mine, theirs = ours("ours"), {}
before = ours("before") if earlier else {}
for line in open(f"{work}/ffmpeg.txt"):
    look, threads, ms = line.split()
    theirs.setdefault((look, threads), []).append(float(ms))
med = lambda values: statistics.median(values) if values else float("nan")
head = "%-28s %3s %10s %10s %10s %8s %8s" % ("look", "thr", "ours prev", "ours exp", "ffmpeg", "ratio p", "ratio e")
if earlier:
    head += " %10s %10s %8s %8s" % ("earl prev", "earl exp", "gain p", "gain e")
print(head)
for look in sorted(l for l in looks if re.search(pattern, l)):
    for threads in ("1", "8"):
        p, e = med(mine.get((look, threads, "0"), [])), med(mine.get((look, threads, "1"), []))
        f = med(theirs.get((look, threads), []))
        row = "%-28s %3s %10.2f %10.2f %10.2f %8.2f %8.2f" % (look, threads, p, e, f, f / p, f / e)
        if earlier:
            bp, be = med(before.get((look, threads, "0"), [])), med(before.get((look, threads, "1"), []))
            row += " %10.2f %10.2f %8.2f %8.2f" % (bp, be, bp / p, be / e)
        print(row)
PY
echo "goals: ratio at least 1.0 (preview) and 0.7 (export) on 1 and 8 threads; preview under 33 ms on 2 cores (bench_render BM_Look/<look>/0/2)"
