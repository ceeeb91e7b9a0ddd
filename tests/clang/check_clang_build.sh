#!/usr/bin/env bash
# Configures a clang build with the libFuzzer targets, as the README does, and builds the fuzz
# targets and the render library. The build compiles through ccache when the tree's build finds it,
# so a fresh clone compiles only what no clone has compiled as it is now.
# Arguments: source folder, build folder, C compiler, C++ compiler, jobs.
set -euo pipefail
source_dir="$1" build_dir="$2"
export CC="$3" CXX="$4"
jobs="$5"
cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLIMRA_BUILD_FUZZ=ON \
  -DGLIMRA_BUILD_TESTS=OFF >"$build_dir.configure.log" 2>&1 || {
  cat "$build_dir.configure.log"
  exit 1
}
targets=$(ninja -C "$build_dir" -t targets all | sed -n 's/^\(fuzz_[a-z0-9_]*\): phony$/\1/p' | sort -u)
if [ -z "$targets" ]; then
  echo "check_clang_build: the clang build lists no fuzz targets" >&2
  exit 1
fi
start=$SECONDS
ninja -C "$build_dir" -j "$jobs" $targets glimra_render
echo "check_clang_build: built $(echo $targets | wc -w) fuzz targets and the render library with" \
  "$("$CXX" --version | head -1) ($((SECONDS - start)) s)"
