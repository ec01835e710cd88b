# SPDX-License-Identifier: BSD-2-Clause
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
  -DTAVP6_SANITIZE=address,undefined -DTAVP6_BUILD_FUZZ=ON -DTAVP6_BUILD_BENCH=OFF -DTAVP6_WERROR=ON >/dev/null
ninja -C "$build" tavp6_decode_fuzzer tavp6_callbacks_fuzzer tavp6_container_fuzzer tavp6_y4m_fuzzer \
  tavp6_encoder_fuzzer tavp6_options_fuzzer tavp6_sound_fuzzer tavp6_muxer_fuzzer tavp6_fuzz_seeds \
  tavp6_fuzz_sound_seeds >/dev/null
rm -rf "$build/seeds" "$build/container-seeds" && mkdir -p "$build/seeds" "$build/container-seeds" "$build/artifacts"
"$build/fuzz/tavp6_fuzz_seeds" "$root/tests/conformance" "$build/seeds" "$build/container-seeds"
# The y4m reader's seeds: two frames each of a few headers.
rm -rf "$build/seeds-y4m" && mkdir -p "$build/seeds-y4m"
y4m_seed() {
  { printf 'YUV4MPEG2 %s\n' "$2"; for n in 1 2; do printf 'FRAME\n%*s' "$3" '' | tr ' ' "\\20$n"; done; } \
    >"$build/seeds-y4m/$1"
}
y4m_seed colour "W16 H8 F30:1 Ip A1:1 C420jpeg" 192
y4m_seed odd "W5 H3 F30000:1001 I? C420mpeg2 XYSCSS=420MPEG2" 27
y4m_seed mono "W7 H4 F25:1 Cmono" 28
y4m_seed plain "W4 H2 C420paldv" 12
y4m_seed deep "W4 H2 F25:1 C422p10" 64
# The encoder's seeds: a configuration and a texture each (see encoder_fuzzer.cpp).
rm -rf "$build/seeds-encoder" && mkdir -p "$build/seeds-encoder"
printf '\x2f\x1f\x01\x51\x13%s' "$(head -c 200 "$root/tests/conformance/d0000.flv" | base64 -w0)" \
  >"$build/seeds-encoder/advanced"
printf '\x0a\x07\x36\x40\x07checkerboard' >"$build/seeds-encoder/simple-bitrate"

# The command lines' seeds: a tool byte (0 tavp6dec, 1 tavp6enc), then words
# each ended by a zero byte.
rm -rf "$build/seeds-options" && mkdir -p "$build/seeds-options"
options_seed() {
  local name=$1 tool=$2
  shift 2
  { printf "\\$tool"; printf '%s\0' "$@"; } >"$build/seeds-options/$name"
}
options_seed dec-info 0 in.flv --info --frames
options_seed dec-outputs 0 -qo 'out/%05n.png' --frames=0,10-20 --audio s.wav --audio-format wav -
options_seed dec-mixed 0 --cpu-mask sse2+avx2 --size-limit 640x480 --verify abcdef0123456789abcdef0123456789 -- -x
options_seed enc-rate 1 in.y4m -o out.flv --bitrate 800 --keyint=60 --preset best
options_seed enc-alpha 1 - --alpha a.y4m --recon r.y4m --fps 30000/1001 --threads 4 --psnr
options_seed enc-raw 1 in.yuv --input-size 640x480 --skip 10 --limit 5 --frame-log f.json --ssim --alpha a.yuv --alpha-share 30 -o o.avi


# The sound readers' seeds (MP3 and WAV files) and the writers' (settings,
# frames and sound packets; see muxer_fuzzer.cpp).
rm -rf "$build/seeds-sound" "$build/seeds-muxer" && mkdir -p "$build/seeds-sound" "$build/seeds-muxer"
"$build/fuzz/tavp6_fuzz_sound_seeds" "$build/seeds-sound" "$build/seeds-muxer"

targets=(decode callbacks container y4m encoder options sound muxer)
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus-$target"
  seeds=$build/seeds max_len=16384
  [ "$target" = container ] && seeds=$build/container-seeds max_len=65536
  [ "$target" = y4m ] && seeds=$build/seeds-y4m
  [ "$target" = encoder ] && seeds=$build/seeds-encoder max_len=4096
  [ "$target" = options ] && seeds=$build/seeds-options max_len=512
  [ "$target" = sound ] && seeds=$build/seeds-sound
  [ "$target" = muxer ] && seeds=$build/seeds-muxer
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
