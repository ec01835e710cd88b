# Builds the libFuzzer targets (clang, address+undefined), writes the seed
# corpora (the stream writer's, and the test streams in each container) and
# runs each target for a fixed time (TAVP6_FUZZ_SECONDS, 60 by default), all
# at once. fuzz/README.md has the
# command for longer runs.
set -euo pipefail
root=$TAVP6_ROOT
build=${TAVP6_BUILD_ROOT:-$root/build}/fuzz
seconds=${TAVP6_FUZZ_SECONDS:-60}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DTAVP6_SANITIZE=address,undefined -DTAVP6_BUILD_FUZZ=ON -DTAVP6_BUILD_BENCH=OFF >/dev/null
ninja -C "$build" tavp6_decode_fuzzer tavp6_callbacks_fuzzer tavp6_container_fuzzer tavp6_fuzz_seeds >/dev/null
rm -rf "$build/seeds" "$build/container-seeds" && mkdir -p "$build/seeds" "$build/container-seeds" "$build/artifacts"
"$build/fuzz/tavp6_fuzz_seeds" "$root/tests/conformance" "$build/seeds" "$build/container-seeds"

targets=(decode callbacks container)
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus-$target"
  seeds=$build/seeds max_len=16384
  [ "$target" = container ] && seeds=$build/container-seeds max_len=65536
  "$build/fuzz/tavp6_${target}_fuzzer" -max_total_time="$seconds" -max_len=$max_len -timeout=20 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    "$build/corpus-$target" "$seeds" >"$build/$target.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
for target in "${targets[@]}"; do
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$build/$target.log" |
    sed "s/^/$target: /"
done
if [ "$status" -ne 0 ]; then
  for target in "${targets[@]}"; do
    grep -E -A40 '^(==[0-9]+==ERROR|fuzz: |SUMMARY)' "$build/$target.log" | head -n 60 || true
  done
  ls -l "$build/artifacts"
  exit 1
fi
