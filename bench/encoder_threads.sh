#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# The encoder's worker threads:
#   bench/encoder_threads.sh TAVP6ENC CLIP.y4m [rounds] [preset] [first processor]
# encodes the clip with 1, 2 and 4 threads, alternating in each round, each
# pinned to as many processors from the first (default 3, or
# TAVP6_BENCH_FIRST_CPU: 3; 3-4; 3-6), and prints the median wall time of
# each and its ratio to one thread. The packets must be the same for
# every thread count; the script fails otherwise.
set -euo pipefail
encoder=$1
clip=$2
rounds=${3:-5}
preset=${4:-good}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
first=${5:-${TAVP6_BENCH_FIRST_CPU:-3}}
declare -A cores=([1]=$first [2]=$first-$((first + 1)) [4]=$first-$((first + 3)))
for ((r = 0; r < rounds; ++r)); do
  for t in 1 2 4; do
    start=$(date +%s.%N)
    taskset -c "${cores[$t]}" "$encoder" --preset "$preset" --bitrate 1500 --threads "$t" -q \
      -o "$out/t$t.ivf" "$clip"
    end=$(date +%s.%N)
    awk -v t="$t" -v a="$start" -v b="$end" 'BEGIN {print t, b - a}' >>"$out/times"
  done
  cmp -s "$out/t1.ivf" "$out/t2.ivf" && cmp -s "$out/t1.ivf" "$out/t4.ivf" || {
    echo "the packets differ between thread counts" >&2
    exit 1
  }
done
median() { grep "^$1 " "$out/times" | cut -d' ' -f2 | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
one=$(median 1)
for t in 1 2 4; do
  m=$(median "$t")
  awk -v t="$t" -v m="$m" -v one="$one" 'BEGIN {printf "%d thread(s): %.3f s, speed-up %.2f\n", t, m, one / m}'
done
