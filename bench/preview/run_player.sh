#!/usr/bin/env bash
# Runs the preview player benchmarks on 8, 2 and 1 cores: the first frame after a seek (with the
# ffmpeg command line on the same file), the frames dropped in 60 s of side-by-side playback, and
# the time to render one side-by-side frame. Playback plays its sound too when PULSE_SERVER names
# a running server (scripts/lib/services.sh starts one with the null sink "glimra_test").
#
# Usage: run_player.sh <release build folder>   (the folder holding bench/preview/bench_preview_player)
set -euo pipefail

build=${1:?usage: run_player.sh <release build folder>}
bench="$build/bench/preview/bench_preview_player"
[ -x "$bench" ] || { echo "no $bench: build with -DGLIMRA_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release" >&2; exit 1; }
command -v taskset >/dev/null || { echo "taskset is not installed" >&2; exit 1; }

run() {
  local cores=$1 filter=$2
  echo "== on cores $cores: $filter"
  taskset -c "$cores" "$bench" --benchmark_filter="$filter" 2>&1 | grep -v '^\*\*\*WARNING'
}

run 0-7 'SeekToFirstFrame|SideBySidePlayback|SideBySideRender'
run 0-1 'SideBySidePlayback|SideBySideRender'
run 0 'SideBySideRender'
