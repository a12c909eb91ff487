# Shared helpers of the comparison scripts (sourced, not run).

# Builds the named targets in the release benchmark build.
bench_build() {
  "$QX_SOURCE_DIR"/scripts/install-deps
  cmake -S "$QX_SOURCE_DIR" -B "$QX_BENCH_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQX_BUILD_TESTS=OFF -DQX_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$QX_BENCH_BUILD" --target "$@" >/dev/null
}

# Prints the final line: bench_result <name> <ours> <reference> <ours-number> <reference-number>
# where the numbers are rates (higher is better).
bench_result() {
  local name=$1 ours=$2 ref=$3 ours_rate=$4 ref_rate=$5
  printf '%s: %s vs %s = %sx\n' "$name" "$ours" "$ref" \
    "$(awk -v a="$ours_rate" -v b="$ref_rate" 'BEGIN { printf "%.2f", a / b }')"
}
