#!/usr/bin/env bash
# Exports of clips at 1080p, 4K and 8K to 3840 x 2160, beside the ffmpeg command line doing the same
# work, one run each, and the forged-size movie's probe and export.
#
# Makes the clips (testsrc2 at 30 fps with a 440 Hz tone, libx264 veryfast, GLIMRA_BENCH_SECONDS
# long, 1 by default), then for each height:
#   ours:    bench_export_picture_size's ExportAt4K/<height> in a process of its own;
#   ffmpeg:  the clip decoded, scaled to the size the export writes (3840 x 2160, or the clip's own
#            size where that is smaller: the export never enlarges) and encoded with the export's
#            settings (libx264 medium, CRF 18, High; AAC 256 kbit/s 48 kHz);
# both timed with /usr/bin/time (wall, user and system seconds, peak resident memory of the
# process). Then ForgedSizeProbe and ForgedSizeExport, with their own figures. Prints the load.
# Goal: at every height our peak stays within the command line's.
#
# With a baseline build, each export is also run with the baseline's program ("before").
#
# Usage: run_picture_size_comparison.sh <release build folder> [<baseline release build folder>]
#   (each folder holds bench/export/bench_export_picture_size, configured with
#   -DGLIMRA_BUILD_BENCH=ON -DGLIMRA_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=Release)
set -euo pipefail

usage="usage: run_picture_size_comparison.sh <release build folder> [<baseline release build folder>]"
build=${1:?$usage}
bench="$build/bench/export/bench_export_picture_size"
[ -x "$bench" ] || { echo "no $bench: build with -DGLIMRA_BUILD_BENCH=ON -DGLIMRA_BUILD_TESTS=ON" >&2; exit 1; }
baseline=""
if [ -n "${2:-}" ]; then
  baseline="$2/bench/export/bench_export_picture_size"
  [ -x "$baseline" ] || { echo "no $baseline" >&2; exit 1; }
fi
for tool in ffmpeg /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/picture-size-comparison.XXXXXX")
cleanup() {
  rm -f "$work"/clip-*.mp4 "$work"/ffmpeg.mp4 "$work"/export-4k.mp4 "$work"/forged-* "$work"/*.time "$work"/*.out \
    "$work"/*.err
  rmdir "$work"
}
trap cleanup EXIT

seconds=${GLIMRA_BENCH_SECONDS:-1}
# Clips of this length made by an earlier run may be kept in GLIMRA_BENCH_CLIPS (the 8K one takes
# minutes to make); the ones missing there are made here.
clips=${GLIMRA_BENCH_CLIPS:-$work}
declare -A widths=([1080]=1920 [2160]=3840 [4320]=7680)
declare -A exported=([1080]=1920:1080 [2160]=3840:2160 [4320]=3840:2160)
for height in 1080 2160 4320; do
  [ -f "$clips/clip-$height.mp4" ] && continue
  ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=${widths[$height]}x$height:rate=30:duration=$seconds" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
    -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -ac 2 "$clips/clip-$height.mp4"
done

# "<wall> <user> <system> <peak MB>" of a command; its output is dropped.
timed() {
  local name=$1
  shift
  if ! /usr/bin/time -f "%e %U %S %M" -o "$work/$name.time" "$@" >/dev/null 2>"$work/$name.err"; then
    echo "$name failed:" >&2
    tail -5 "$work/$name.err" >&2
    return 1
  fi
  awk '{ printf "%s %s %s %.0f\n", $1, $2, $3, $4 / 1024 }' "$work/$name.time"
}
# A counter of the one benchmark in a JSON report.
counter() { python3 -c 'import json, sys; print(round(json.load(open(sys.argv[1]))["benchmarks"][0][sys.argv[2]], 3))' "$1" "$2"; }

export GLIMRA_BENCH_CLIPS="$clips" GLIMRA_BENCH_OUTPUT="$work" GLIMRA_BENCH_SECONDS="$seconds"
echo "load before: $(uptime)"
for height in 1080 2160 4320; do
  read -r wall user sys peak < <(timed "ours-$height" "$bench" --benchmark_filter="ExportAt4K/$height/" \
    --benchmark_out="$work/ours-$height.out" --benchmark_out_format=json)
  printf '%5sp to 4K: ours   %6.2f s wall (user %6.1f, sys %5.1f), peak %5d MB (export alone %s s)\n' "$height" \
    "$wall" "$user" "$sys" "$peak" "$(counter "$work/ours-$height.out" wall_s)"
  if [ -n "$baseline" ]; then
    read -r wall user sys peak < <(timed "before-$height" "$baseline" --benchmark_filter="ExportAt4K/$height/" \
      --benchmark_out="$work/before-$height.out" --benchmark_out_format=json)
    printf '            before %6.2f s wall (user %6.1f, sys %5.1f), peak %5d MB\n' "$wall" "$user" "$sys" "$peak"
  fi
  read -r wall user sys peak < <(timed "ffmpeg-$height" ffmpeg -hide_banner -loglevel error -y \
    -i "$clips/clip-$height.mp4" -vf "scale=${exported[$height]}" -c:v libx264 -preset medium -crf 18 -profile:v high \
    -pix_fmt yuv420p -c:a aac -b:a 256k -ar 48000 -ac 2 "$work/ffmpeg.mp4")
  printf '            ffmpeg %6.2f s wall (user %6.1f, sys %5.1f), peak %5d MB\n' "$wall" "$user" "$sys" "$peak"
done
for name in 'ForgedSizeProbe/mp4:0' 'ForgedSizeProbe/mp4:1' 'ForgedSizeExport'; do
  file=$(echo "$name" | tr '/:' '--')
  read -r wall user sys peak < <(timed "$file" "$bench" --benchmark_filter="$name/" \
    --benchmark_out="$work/$file.out" --benchmark_out_format=json)
  printf '%-22s %6.3f s, grown %6.1f MB (process %5.2f s wall, peak %4d MB)\n' "$name" \
    "$(counter "$work/$file.out" wall_s)" "$(counter "$work/$file.out" grown_mb)" "$wall" "$peak"
done
echo "load after: $(uptime)"
