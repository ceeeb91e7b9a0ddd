#!/usr/bin/env bash
# Times every film look on 1080p BGRA frames against the ffmpeg command line applying the look's
# per-pixel stages, sampled into a 32-step .cube file, with lut3d (trilinear) to the same raw
# frames. ffmpeg's time is that of the lut3d command less that of the same command with the null
# filter, per frame. Prints ms per frame and the ratio ffmpeg / ours for the preview and the export
# chain, on 1 and on 8 threads, with the machine's load before and after.
#
# Two sources, each 60 frames: "flat", the testsrc2 pattern (large areas of one colour, where runs
# of repeated pixels take shortcuts), and "grainy", the same pattern with strong temporal noise
# on every channel, like a camera's picture in low light, where neighbouring pixels seldom repeat
# (GLIMRA_BENCH_SOURCES picks them, "flat grainy" by default).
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
  rm -f "$work"/*.cube "$work"/*.json "$work/ffmpeg.txt" "$work"/frames-*.bgra
  rmdir "$work"
}
trap cleanup EXIT

sources=${GLIMRA_BENCH_SOURCES:-flat grainy}
for source in $sources; do
  case $source in
    flat) graph="testsrc2=size=1920x1080:rate=30" ;;
    grainy) graph="testsrc2=size=1920x1080:rate=30,noise=alls=24:allf=t" ;;
    *) echo "unknown source $source (flat or grainy)" >&2; exit 1 ;;
  esac
  ffmpeg -hide_banner -loglevel error -f lavfi -i "$graph" -frames:v "$frames" -pix_fmt bgra -f rawvideo \
    "$work/frames-$source.bgra"
done
mapfile -t looks < <(GLIMRA_BENCH_WRITE_CUBES="$work" "$bench")
echo "load before: $(uptime)"
rounds=${GLIMRA_BENCH_ROUNDS:-3}

# Seconds ffmpeg takes to filter the source's raw frames with the given filter on the given thread
# count.
ffmpeg_seconds() {
  local source=$1 threads=$2 vf=$3 start end
  start=$(date +%s.%N)
  ffmpeg -hide_banner -loglevel error -threads "$threads" -filter_threads "$threads" \
    -f rawvideo -pix_fmt bgra -s 1920x1080 -r 30 -i "$work/frames-$source.bgra" -vf "$vf" -f null -
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { print e - s }'
}

# Round by round, source by source, look by look (those the filter picks): ours, the earlier
# build's, then ffmpeg's, so that all three meet the same load.
for ((round = 1; round <= rounds; ++round)); do
  for source in $sources; do
    for ((index = 0; index < ${#looks[@]}; ++index)); do
      look=${looks[index]}
      [[ "$look" =~ $filter ]] || continue
      GLIMRA_BENCH_RAW_FRAME="$work/frames-$source.bgra" "$bench" --benchmark_filter="BM_Look/$index/.*/(1|8)/" \
        --benchmark_format=json >"$work/ours-$source-$index-$round.json" 2>/dev/null
      if [ -n "$before" ]; then
        GLIMRA_BENCH_RAW_FRAME="$work/frames-$source.bgra" "$before" \
          --benchmark_filter="BM_Look/$index/.*/(1|8)/" --benchmark_format=json \
          >"$work/before-$source-$index-$round.json" 2>/dev/null
      fi
      for threads in 1 8; do
        with=$(ffmpeg_seconds "$source" "$threads" "lut3d=file=$work/$look.cube:interp=trilinear")
        without=$(ffmpeg_seconds "$source" "$threads" null)
        awk -v a="$with" -v b="$without" -v n="$frames" -v l="$look" -v t="$threads" -v s="$source" \
          'BEGIN { v = (a - b) * 1000 / n; print s, l, t, (v > 0.001 ? v : 0.001) }' >>"$work/ffmpeg.txt"
      done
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

python3 - "$work" "$filter" "${before:+earlier}" "$sources" "${looks[@]}" <<'PY'
import glob, json, re, statistics, sys
work, pattern, earlier, sources, looks = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4].split(), sys.argv[5:]

def ours(prefix):
    # (source, look, threads, quality) -> times over the rounds
    times = {}
    for source in sources:
        for f in glob.glob(f"{work}/{prefix}-{source}-*.json"):
            for b in json.load(open(f))["benchmarks"]:
                parts = b["run_name"].split("/")
                times.setdefault((source, b["label"], parts[3], parts[2]), []).append(b["real_time"])
    return times

mine, theirs = ours("ours"), {}
before = ours("before") if earlier else {}
for line in open(f"{work}/ffmpeg.txt"):
    source, look, threads, ms = line.split()
    theirs.setdefault((source, look, threads), []).append(float(ms))
med = lambda values: statistics.median(values) if values else float("nan")
head = "%-7s %-28s %3s %10s %10s %10s %8s %8s" % ("source", "look", "thr", "ours prev", "ours exp", "ffmpeg",
                                                  "ratio p", "ratio e")
if earlier:
    head += " %10s %10s %8s %8s" % ("earl prev", "earl exp", "gain p", "gain e")
print(head)
short = []
for source in sources:
    for look in sorted(l for l in looks if re.search(pattern, l)):
        for threads in ("1", "8"):
            p = med(mine.get((source, look, threads, "0"), []))
            e = med(mine.get((source, look, threads, "1"), []))
            f = med(theirs.get((source, look, threads), []))
            row = "%-7s %-28s %3s %10.2f %10.2f %10.2f %8.2f %8.2f" % (source, look, threads, p, e, f, f / p, f / e)
            if earlier:
                bp = med(before.get((source, look, threads, "0"), []))
                be = med(before.get((source, look, threads, "1"), []))
                row += " %10.2f %10.2f %8.2f %8.2f" % (bp, be, bp / p, be / e)
            print(row)
            if not (f / p >= 1.0 and f / e >= 0.7):
                short.append("%s %s %s" % (source, look, threads))
print("short of a goal: " + (", ".join(short) if short else "none"))
PY
echo "goals: ratio at least 1.0 (preview) and 0.7 (export) on 1 and 8 threads; preview under 33 ms on 2 cores (bench_render BM_Look/<look>/0/2)"
