# SPDX-License-Identifier: BSD-2-Clause
# The release tool is hardened (PIE, full RELRO, stack protector, fortified
# calls); memcheck runs of it on streams of every coding, and of the fuzz
# driver on the seed corpus, are clean.
set -euo pipefail
root=$TAVP6_ROOT
tool=${TAVP6_BUILD_ROOT:-$root/build}/release/tools/tavp6dec
lib=$(ls "$(dirname "$(dirname "$tool")")"/libtavp6.so.*.* | head -n 1)

# (grep reads all its input: with -q it would stop at the first match, and
# under pipefail the writer's SIGPIPE would fail the check.)
readelf -h "$tool" | grep 'Type:.*DYN' >/dev/null || { echo "tavp6dec is not a position-independent executable"; exit 1; }
for binary in "$tool" "$lib"; do
  readelf -l "$binary" | grep GNU_RELRO >/dev/null || { echo "$binary: no RELRO segment"; exit 1; }
  readelf -d "$binary" | grep 'BIND_NOW' >/dev/null || { echo "$binary: RELRO not full (no BIND_NOW)"; exit 1; }
  nm -D "$binary" | grep __stack_chk_fail >/dev/null || { echo "$binary: no stack protector"; exit 1; }
done
nm -D "$tool" | grep '_chk@' >/dev/null || { echo "tavp6dec: no fortified calls"; exit 1; }

command -v valgrind >/dev/null || { echo "valgrind missing: apt-get install valgrind"; exit 1; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for stream in k9003 i9106 h9211 d0005; do
  if ! valgrind --tool=memcheck --error-exitcode=3 --leak-check=full --errors-for-leak-kinds=all \
      --track-origins=yes --log-file="$log" "$tool" --framemd5 "$root/tests/conformance/$stream.flv" \
      >/dev/null 2>&1; then
    cat "$log"; echo "memcheck: $stream"; exit 1
  fi
  grep -q 'ERROR SUMMARY: 0 errors' "$log" || { cat "$log"; exit 1; }
done
# Standard input, PNG frames by pattern and the frame list of --info.
frames=$(mktemp -d)
trap 'rm -f "$log"; rm -rf "$frames"' EXIT
if ! valgrind --tool=memcheck --error-exitcode=3 --leak-check=full --errors-for-leak-kinds=all \
    --track-origins=yes --log-file="$log" "$tool" - --info --frames -o "$frames/%05n.png" \
    <"$root/tests/conformance/h9211.flv" >/dev/null 2>&1; then
  cat "$log"; echo "memcheck: PNG from standard input"; exit 1
fi
grep -q 'ERROR SUMMARY: 0 errors' "$log" || { cat "$log"; exit 1; }
# The encoder tool on a few decoded frames, with an opacity stream and both
# reconstructions.
"$tool" -q --limit 3 "$root/tests/conformance/k9003.flv" -o "$frames/in.y4m"
if ! valgrind --tool=memcheck --error-exitcode=3 --leak-check=full --errors-for-leak-kinds=all \
    --track-origins=yes --log-file="$log" "$(dirname "$tool")/tavp6enc" -q --alpha "$frames/in.y4m" \
    --recon "$frames/recon.y4m" --recon-alpha "$frames/alpha.y4m" -o "$frames/out.flv" "$frames/in.y4m"; then
  cat "$log"; echo "memcheck: tavp6enc"; exit 1
fi
grep -q 'ERROR SUMMARY: 0 errors' "$log" || { cat "$log"; exit 1; }
echo "memcheck clean on the tools"

# The fuzz driver under memcheck on the seed corpus (every writer and
# conformance stream, with resets, re-creation and refused buffers): no
# byte of a decoded picture is left undefined, nothing leaks.
build=${TAVP6_BUILD_ROOT:-$root/build}/memcheck
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
  -DTAVP6_BUILD_FUZZ=ON -DTAVP6_BUILD_BENCH=OFF -DTAVP6_WERROR=ON >/dev/null 2>&1
ninja -C "$build" tavp6_fuzz_replay tavp6_fuzz_seeds >/dev/null
rm -rf "$build/seeds" && mkdir -p "$build/seeds"
"$build/fuzz/tavp6_fuzz_seeds" "$root/tests/conformance" "$build/seeds" >/dev/null
if ! valgrind --tool=memcheck --error-exitcode=3 --leak-check=full --errors-for-leak-kinds=all \
    --track-origins=yes --log-file="$log" "$build/fuzz/tavp6_fuzz_replay" "$build/seeds" >/dev/null 2>&1; then
  cat "$log"; echo "memcheck: fuzz seeds"; exit 1
fi
echo "memcheck clean on the fuzz seeds"
