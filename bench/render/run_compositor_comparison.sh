#!/usr/bin/env bash
# Times the compositor's two benchmark frames against ffmpeg's filter graph doing the same work on
# the same size of raw BGRA frames: (a) a full frame with a 576 x 324 picture in picture (split,
# scale, overlay); (b) a gradients source with two 900 x 506 layers side by side and two 384 x 216
# pictures in picture, then gblur with sigma 20. ffmpeg's time is that of the graph less that of a
# pass-through graph on the same input, per frame. Prints ms per frame (wall, and processor time of
# the whole process) and the ratio ffmpeg / ours (wall) on 1 and on 8 threads, with the machine's
# load before and after. Given a second benchmark program (an earlier build), its figures from the
# same run stand beside ours.
#
# Usage: run_compositor_comparison.sh <release build folder> [<earlier bench_compositor>]
#   (the folder holding bench/render/bench_compositor, configured with -DGLIMRA_BUILD_BENCH=ON)
set -euo pipefail

build=${1:?usage: run_compositor_comparison.sh <release build folder>}
bench="$build/bench/render/bench_compositor"
[ -x "$bench" ] || { echo "no $bench: build with -DGLIMRA_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release" >&2; exit 1; }
earlier=${2:-}
[ -z "$earlier" ] || [ -x "$earlier" ] || { echo "no $earlier" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 1; }

frames=60
work=$(mktemp -d "${TMPDIR:-/tmp}/compositor-comparison.XXXXXX")
cleanup() {
  rm -f "$work/frames.bgra" "$work/ours.json" "$work/earlier.json"
  rmdir "$work"
}
trap cleanup EXIT

ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30" -frames:v "$frames" \
  -pix_fmt bgra -f rawvideo "$work/frames.bgra"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$bench" --benchmark_filter='/(1|8)/' --benchmark_format=json >"$work/ours.json" 2>/dev/null
if [ -n "$earlier" ]; then
  "$earlier" --benchmark_filter='/(1|8)/' --benchmark_format=json >"$work/earlier.json" 2>/dev/null
fi

raw=(-f rawvideo -pix_fmt bgra -s 1920x1080 -r 30 -i "$work/frames.bgra")
# Seconds ffmpeg takes to run a filter graph over the raw frames on the given thread count.
ffmpeg_seconds() {
  local threads=$1 start end
  shift
  start=$(date +%s.%N)
  ffmpeg -hide_banner -loglevel error -threads "$threads" -filter_threads "$threads" \
    -filter_complex_threads "$threads" "$@" -pix_fmt bgra -f null -
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { print e - s }'
}

pip_graph='[0:v]split[main][small];[small]scale=576:324[pip];[main][pip]overlay=1296:708:format=rgb'
four_graph='[1:v]split=4[a][b][c][d];[a]scale=900:506[a1];[b]scale=900:506[b1];[c]scale=384:216[c1];'\
'[d]scale=384:216[d1];[0:v][a1]overlay=40:100:format=rgb[o1];[o1][b1]overlay=980:100:format=rgb[o2];'\
'[o2][c1]overlay=60:700:format=rgb[o3];[o3][d1]overlay=1476:700:format=rgb,gblur=sigma=20'
gradients=(-f lavfi -i "gradients=s=1920x1080:r=30:d=2,format=bgra")

# Wall and processor ms per frame of one benchmark on a thread count, from a benchmark's output.
figures() {
  python3 - "$1" "$2" "$3" <<'PY'
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b["run_name"].startswith(f"{sys.argv[2]}/{sys.argv[3]}/"):
        print(b["real_time"], b["cpu_time"])
        break
PY
}

# One line: the frame, the threads, our wall and processor ms, ffmpeg's ms, the ratio, and the
# earlier build's wall and processor ms when there is one.
report() {
  local name=$1 label=$2 threads=$3 theirs=$4 mine earlier_figures=""
  mine=$(figures "$work/ours.json" "$name" "$threads")
  [ -z "$earlier" ] || earlier_figures=$(figures "$work/earlier.json" "$name" "$threads")
  awk -v label="$label" -v t="$threads" -v f="$theirs" -v m="$mine" -v e="$earlier_figures" 'BEGIN {
    split(m, o, " "); line = sprintf("%-22s %3d %9.2f %9.2f %9.2f %7.2f", label, t, o[1], o[2], f, f / o[1])
    if (e != "") { split(e, b, " "); line = line sprintf(" %9.2f %9.2f", b[1], b[2]) }
    print line }'
}

header='%-22s %3s %9s %9s %9s %7s'
[ -z "$earlier" ] || header="$header %9s %9s"
printf "$header\n" frame thr "ours ms" "cpu ms" ffmpeg ratio "earlier" "cpu ms"
for threads in 1 8; do
  without=$(ffmpeg_seconds "$threads" "${raw[@]}" -vf null)
  with=$(ffmpeg_seconds "$threads" "${raw[@]}" -filter_complex "$pip_graph")
  theirs=$(awk -v a="$with" -v b="$without" -v n="$frames" 'BEGIN { v = (a - b) * 1000 / n; print (v > 0.001 ? v : 0.001) }')
  report BM_PictureInPicture "picture in picture" "$threads" "$theirs"
  with=$(ffmpeg_seconds "$threads" "${gradients[@]}" "${raw[@]}" -filter_complex "$four_graph" -frames:v "$frames")
  theirs=$(awk -v a="$with" -v b="$without" -v n="$frames" 'BEGIN { v = (a - b) * 1000 / n; print (v > 0.001 ? v : 0.001) }')
  report BM_FourLayersBlurred "four layers, blur 20" "$threads" "$theirs"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "goals: ratio at least 1.0; picture in picture under 8 ms on 1 thread and 3 ms on 8;" \
  "four layers under 33 ms on 1 thread and 10 ms on 8"
