#!/usr/bin/env bash
# Exports whose frames are not one 8-bit 4:2:0 picture of video range as decoded, at the 4K setting,
# beside the ffmpeg command line doing the equivalent work, one run each:
#   full      a full-range clip (yuvj420p, stated as full range);
#   422       a 4:2:2 clip;
#   effect    the plain clip under a vignette over its whole length (ffmpeg: the clip transcoded
#             alone: its own vignette filter runs on one thread and starves the encoder, whose
#             peak then falls with its pace, which is not the same work);
#   pip       the plain clip with itself in a picture in picture (ffmpeg: the clip read twice, the
#             second scaled down and laid over the first);
# (GLIMRA_BENCH_CASES, all four by default) at 1080p and 2160p (GLIMRA_BENCH_HEIGHTS, "1080 2160" by default; 4320 adds 8K clips exported to
# 4K, which take minutes to make). The clips are testsrc2 at 30 fps with a 440 Hz tone, libx264
# veryfast, GLIMRA_BENCH_SECONDS long (1 by default), kept in GLIMRA_BENCH_CLIPS when set.
#   ours:    bench_export_picture_size's ExportComposited/case:<n>/height:<height> in a process of its own;
#   ffmpeg:  the clip decoded, scaled and converted to yuv420p of video range at the size the export
#            writes (3840 x 2160, or the clip's own size where that is smaller), laid over for pip,
#            and encoded with the export's settings (libx264 medium, CRF 18, High; AAC 256 kbit/s 48 kHz);
# both timed with /usr/bin/time (wall, user and system seconds, peak resident memory of the
# process). Prints the load before and after. Goal: in every case our peak stays within the
# command line's.
#
# With a baseline build, each export is also run with the baseline's program ("before").
#
# Usage: run_composited_comparison.sh <release build folder> [<baseline release build folder>]
set -euo pipefail

usage="usage: run_composited_comparison.sh <release build folder> [<baseline release build folder>]"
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

work=$(mktemp -d "${TMPDIR:-/tmp}/composited-comparison.XXXXXX")
cleanup() {
  rm -f "$work"/clip-*.mp4 "$work"/ffmpeg.mp4 "$work"/export-4k.mp4 "$work"/*.time "$work"/*.out "$work"/*.err
  rmdir "$work"
}
trap cleanup EXIT

seconds=${GLIMRA_BENCH_SECONDS:-1}
heights=${GLIMRA_BENCH_HEIGHTS:-1080 2160}
kinds=${GLIMRA_BENCH_CASES:-full 422 effect pip}
clips=${GLIMRA_BENCH_CLIPS:-$work}
declare -A widths=([1080]=1920 [2160]=3840 [4320]=7680)
declare -A exportedWidth=([1080]=1920 [2160]=3840 [4320]=3840)
declare -A exportedHeight=([1080]=1080 [2160]=2160 [4320]=2160)
# The clip of each case: its name's suffix and the pixel format and range it is made in.
declare -A suffixes=([full]=-full [422]=-422 [effect]= [pip]=)
declare -A cases=([full]=0 [422]=1 [effect]=2 [pip]=3)
for height in $heights; do
  for kind in $kinds; do
    suffix=${suffixes[$kind]}
    clip="$clips/clip-$height$suffix.mp4"
    [ -f "$clip" ] && continue
    case $suffix in
      -full) format=(-pix_fmt yuvj420p -color_range pc) ;;
      -422) format=(-pix_fmt yuv422p) ;;
      *) format=(-pix_fmt yuv420p) ;;
    esac
    ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=${widths[$height]}x$height:rate=30:duration=$seconds" \
      -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
      -c:v libx264 -preset veryfast -crf 20 "${format[@]}" -c:a aac -ac 2 "$clip"
  done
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
counter() { python3 -c 'import json, sys; print(round(json.load(open(sys.argv[1]))["benchmarks"][0][sys.argv[2]], 3))' "$1" "$2"; }

# The command line's work for a case at a height, as ffmpeg arguments after its inputs.
ffmpegWork() {
  local kind=$1 height=$2 w=${exportedWidth[$2]} h=${exportedHeight[$2]}
  local scale="scale=$w:$h:out_range=tv,format=yuv420p"
  case $kind in
    pip)
      local pw=$((w / 4 / 2 * 2)) ph=$((h / 4 / 2 * 2))
      echo "-filter_complex [0:v]${scale}[m];[1:v]scale=$pw:$ph[p];[m][p]overlay=$((w - pw - 40)):$((h - ph - 40)),format=yuv420p[v] -map [v] -map 0:a"
      ;;
    *) echo "-vf $scale" ;;
  esac
}

export GLIMRA_BENCH_CLIPS="$clips" GLIMRA_BENCH_OUTPUT="$work" GLIMRA_BENCH_SECONDS="$seconds"
echo "load before: $(uptime)"
for height in $heights; do
  for kind in $kinds; do
    filter="ExportComposited/case:${cases[$kind]}/height:$height/"
    clip="$clips/clip-$height${suffixes[$kind]}.mp4"
    read -r wall user sys peak < <(timed "ours-$kind-$height" "$bench" --benchmark_filter="$filter" \
      --benchmark_out="$work/ours-$kind-$height.out" --benchmark_out_format=json)
    printf '%5sp %-6s ours   %6.2f s wall (user %6.1f, sys %5.1f), peak %5d MB (export alone %s s)\n' "$height" \
      "$kind" "$wall" "$user" "$sys" "$peak" "$(counter "$work/ours-$kind-$height.out" wall_s)"
    if [ -n "$baseline" ]; then
      read -r wall user sys peak < <(timed "before-$kind-$height" "$baseline" --benchmark_filter="$filter" \
        --benchmark_out="$work/before-$kind-$height.out" --benchmark_out_format=json)
      printf '              before %6.2f s wall (user %6.1f, sys %5.1f), peak %5d MB\n' "$wall" "$user" "$sys" "$peak"
    fi
    inputs=(-i "$clip")
    [ "$kind" = pip ] && inputs+=(-i "$clip")
    # shellcheck disable=SC2046
    read -r wall user sys peak < <(timed "ffmpeg-$kind-$height" ffmpeg -hide_banner -loglevel error -y "${inputs[@]}" \
      $(ffmpegWork "$kind" "$height") -c:v libx264 -preset medium -crf 18 -profile:v high -pix_fmt yuv420p \
      -c:a aac -b:a 256k -ar 48000 -ac 2 "$work/ffmpeg.mp4")
    printf '              ffmpeg %6.2f s wall (user %6.1f, sys %5.1f), peak %5d MB\n' "$wall" "$user" "$sys" "$peak"
  done
done
echo "load after: $(uptime)"
