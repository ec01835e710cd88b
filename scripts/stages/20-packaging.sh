# SPDX-License-Identifier: BSD-2-Clause
# Builds as packagers and users make them: the flags distributions use
# (fortified, stack protection, full RELRO; warnings as errors, which must
# hold with them), a GCC sanitizer build through the user's own CXXFLAGS, and
# a plain build on a machine without GoogleTest, which must still give the
# library and tavp6dec.
set -euo pipefail
root=$TAVP6_ROOT
builds=${TAVP6_BUILD_ROOT:-$root/build}

# Also without OpenSSL's libcrypto, which only the tests use (the MD5 compared with the tools' own).
echo "distribution flags (gcc, RelWithDebInfo, no libcrypto)"
distro_flags="-O2 -g -Wp,-D_FORTIFY_SOURCE=3 -fstack-protector-strong -fstack-clash-protection -fcf-protection"
CFLAGS="$distro_flags" CXXFLAGS="$distro_flags" LDFLAGS="-Wl,-z,relro,-z,now -Wl,--as-needed" \
  cmake -S "$root" -B "$builds/distro" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
  -DTAVP6_WERROR=ON -DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON >/dev/null
ninja -C "$builds/distro" -j "${TAVP6_JOBS:-4}" >/dev/null
(cd "$builds/distro" && ctest -j "${TAVP6_JOBS:-4}" --output-on-failure >ctest.log 2>&1) || { cat "$builds/distro/ctest.log"; exit 1; }
tail -n 3 "$builds/distro/ctest.log" | head -n 1

echo "sanitizers through the user's CXXFLAGS (gcc, RelWithDebInfo)"
CXXFLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all" LDFLAGS="-fsanitize=address,undefined" \
  cmake -S "$root" -B "$builds/gcc-sanitize" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=g++ -DTAVP6_WERROR=ON >/dev/null
ninja -C "$builds/gcc-sanitize" -j "${TAVP6_JOBS:-4}" tavp6 tavp6dec tavp6_unit_tests tavp6_conformance_tests >/dev/null
"$builds/gcc-sanitize/tests/tavp6_unit_tests" --gtest_brief=1 | tail -n 1
"$builds/gcc-sanitize/tests/conformance/tavp6_conformance_tests" --gtest_brief=1 | tail -n 1

echo "without GoogleTest (plain configure)"
rm -rf "$builds/no-gtest"
cmake -S "$root" -B "$builds/no-gtest" -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  >"$builds/no-gtest.configure.log"
grep -q "GoogleTest not found, the tests are not built" "$builds/no-gtest.configure.log" ||
  { cat "$builds/no-gtest.configure.log"; echo "no message about the tests"; exit 1; }
ninja -C "$builds/no-gtest" -j "${TAVP6_JOBS:-4}" >/dev/null
[ -x "$builds/no-gtest/tools/tavp6dec" ] && ls "$builds/no-gtest"/libtavp6.so.* >/dev/null ||
  { echo "the library or tavp6dec was not built"; exit 1; }
echo "library and tavp6dec built without GoogleTest"
