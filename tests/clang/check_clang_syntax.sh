#!/usr/bin/env bash
# Parses every test source with clang alone (-fsyntax-only), with the include paths and flags of the
# test build, so that a test only GCC accepts is seen without building the tests twice. A second
# run parses only what changed, and through ccache (when given) a parse any clone of the tree has
# made before counts too. Arguments: source folder, test build folder, work folder, clang++, jobs,
# and optionally ccache.
set -euo pipefail
source_dir="$1" build_dir="$2" work_dir="$3" clang="$4" jobs="$5" launcher="${6:-}"
mkdir -p "$work_dir"
python3 "$(dirname "${BASH_SOURCE[0]}")/clang_syntax_ninja.py" "$build_dir/compile_commands.json" "$source_dir" \
  "$work_dir" "$clang" "$launcher"
start=$SECONDS
# Every failing source is listed.
ninja -C "$work_dir" -j "$jobs" -k 0
echo "check_clang_syntax: the test sources parse with $("$clang" --version | head -1) ($((SECONDS - start)) s)"
