#!/usr/bin/env bash
# Times the side-by-side preview composition of two 1080p30 clips, rendered to 1280 x 720 BGRA
# frames through our renderer (decoding included), against the ffmpeg command line decoding the
# same clips, scaling both into the same panels over black and converting to BGRA, to -f null. Both
# run on two cores (taskset), ours also on one. Prints frames per second, ms per frame and the ratio.
#
# Usage: run_composition_comparison.sh <release build folder>
#   (the folder holding bench/preview/bench_preview_composition, configured with -DGLIMRA_BUILD_BENCH=ON)
set -euo pipefail

build=${1:?usage: run_composition_comparison.sh <release build folder>}
. "$(dirname "$0")/../support/side_by_side_comparison.sh"

# The same panels as the builder's plain form at share 0.5: 577.6 x 324.9 at (43.2, 197.55) and
# (659.2, 197.55), rounded to whole pixels.
compare_side_by_side "$build/bench/preview/bench_preview_composition" RenderSideBySide 10 0,1 2 \
  1280x720 578x325 43:198 659:198
