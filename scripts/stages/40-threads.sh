# SPDX-License-Identifier: BSD-2-Clause
# Many decoders on many threads under ThreadSanitizer: a small separate
# build (clang, -fsanitize=thread) of the thread tests alone (decoders, and
# decoders sharing each frame with worker threads of their own; encoders,
# and one encoder's worker threads; tavp6dec's hashing thread).
set -euo pipefail
root=$TAVP6_ROOT
build=${TAVP6_BUILD_ROOT:-$root/build}/tsan
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DTAVP6_SANITIZE=thread -DTAVP6_BUILD_BENCH=OFF -DTAVP6_WERROR=ON >/dev/null
ninja -C "$build" tavp6_thread_tests >/dev/null
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
  "$build/tests/robustness/tavp6_thread_tests" --gtest_brief=1
ninja -C "$build" tavp6_encoder_thread_tests >/dev/null
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
  "$build/tests/encoder/tavp6_encoder_thread_tests" --gtest_brief=1
# tavp6dec's hashing thread.
ninja -C "$build" tavp6_picture_hasher_tests >/dev/null
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
  "$build/tests/tool/tavp6_picture_hasher_tests" --gtest_brief=1
