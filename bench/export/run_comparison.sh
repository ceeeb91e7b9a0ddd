#!/usr/bin/env bash
# Times the side-by-side size ramp of two 1080p30 clips rendered to 1920 x 1080 BGRA frames through
# our renderer (decoding included, no encoding) against the ffmpeg command line decoding the same
# clips, scaling both into the panels of the ramp's middle over black and converting to BGRA, to
# -f null. Both run on four cores (taskset), ours also on one. Prints frames per second, ms per
# frame and the ratio.
#
# Usage: run_comparison.sh <release build folder>
#   (the folder holding bench/export/bench_export_planning, configured with -DGLIMRA_BUILD_BENCH=ON)
set -euo pipefail

build=${1:?usage: run_comparison.sh <release build folder>}
. "$(dirname "$0")/../support/side_by_side_comparison.sh"

# The panels at a camera share of 0.5: each 960 wide; the pictures fitted, 960 x 540 at y 270.
compare_side_by_side "$build/bench/export/bench_export_planning" RenderSideBySideRamp 6 0-3 4 \
  1920x1080 960x540 0:270 960:270
