# SPDX-License-Identifier: BSD-2-Clause
# The shared library exports its eight functions and nothing else, its
# SONAME and file name agree with the header's version, the header compiles
# cleanly in C89, C99, C++98 and C++11 hosts, a host finds the installed
# library through find_package and pkg-config, and the tool's man page is
# installed with every option.
set -euo pipefail
root=$TAVP6_ROOT
lib=$(ls "$root"/build/release/libtavp6.so.* | head -n 1)
expected="TaVP6Decoder_create TaVP6Decoder_create_ex TaVP6Decoder_create_ex2 TaVP6Decoder_create_ex3 TaVP6Decoder_decode TaVP6Decoder_free TaVP6Decoder_getVersion TaVP6Decoder_reset"
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ: $actual"; exit 1
fi
header=$root/include/tavp6/tavp6.h
version() { sed -n "s/^#define TAVP6_VERSION_$1 \([0-9]*\)$/\1/p" "$header"; }
major=$(version MAJOR) minor=$(version MINOR) patch=$(version PATCH)
grep -q "^#define TAVP6_VERSION_STRING \"$major.$minor.$patch\"$" "$header" ||
  { echo "TAVP6_VERSION_STRING does not match the version numbers"; exit 1; }
readelf -d "$lib" | grep -q "SONAME.*\[libtavp6.so.$major\]" || { echo "no SONAME libtavp6.so.$major"; exit 1; }
[ "$(basename "$(readlink -f "$lib")")" = "libtavp6.so.$major.$minor.$patch" ] ||
  { echo "library file $(readlink -f "$lib") is not version $major.$minor.$patch"; exit 1; }
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

# Header hosts: the short names, or only the prefixed ones.
mkdir -p "$prefix/hosts"
cat > "$prefix/hosts/host.c" <<'C'
#include <tavp6/tavp6.h>
#ifdef TAVP6_NO_SHORT_NAMES
typedef int PictureInfo; /* the short names are free for the host's own use */
#define HANDLE TaVP6DecoderHandle
#define INFO TaVP6PictureInfo
#else
#define HANDLE DecoderHandle
#define INFO PictureInfo
#endif
int main(void) {
    HANDLE h = TaVP6Decoder_create();
    HANDLE threaded;
    INFO info;
    TaVP6Planes planes;
    TaVP6DecoderSettings settings;
    int32_t status = TaVP6Decoder_decode(h, &info, TAVP6_NULL, 0, TAVP6_NULL, 0);
    int32_t found = TaVP6PictureInfo_planes(&info, 0, &planes);
    int32_t threadedStatus;
    settings.size = sizeof settings;
    settings.flipped = 0;
    settings.callbacks = TAVP6_NULL;
    settings.processorMask = TAVP6_CPU_ALL;
    settings.threads = 2;
    threaded = TaVP6Decoder_create_ex3(&settings);
    threadedStatus = TaVP6Decoder_decode(threaded, &info, TAVP6_NULL, 0, TAVP6_NULL, 0);
    TaVP6Decoder_free(threaded);
    TaVP6Decoder_free(h);
    return status == TAVP6_ERROR_HEADER && found == -1 && threaded && threadedStatus == TAVP6_ERROR_HEADER &&
           TAVP6_VERSION_MAJOR >= 1 ? 0 : 1;
}
C
cp "$prefix/hosts/host.c" "$prefix/hosts/host.cpp"
for std in c89 c99 c++98 c++11; do
  case $std in c++*) compiler=c++ source=host.cpp ;; *) compiler=cc source=host.c ;; esac
  # (C++ hosts often forbid C casts, and 0 for a null pointer once they can write nullptr)
  case $std in c++98) strict=-Wold-style-cast ;; c++*) strict="-Wold-style-cast -Wzero-as-null-pointer-constant" ;; *) strict= ;; esac
  for names in "" -DTAVP6_NO_SHORT_NAMES; do
    $compiler -std=$std -Wall -Wextra -pedantic -Werror $strict $names -I"$root/include" \
      "$prefix/hosts/$source" -o "$prefix/hosts/host" -L"$(dirname "$lib")" -ltavp6 ||
      { echo "header host failed: $std $names"; exit 1; }
    LD_LIBRARY_PATH="$(dirname "$lib")" "$prefix/hosts/host" || { echo "header host ran wrong: $std $names"; exit 1; }
  done
done
echo "header hosts ok (c89 c99 c++98 c++11, with and without the short names)"
cmake --install "$root/build/release" --prefix "$prefix/usr" >/dev/null
mkdir -p "$prefix/host"
cat > "$prefix/host/host.c" <<'C'
#include <tavp6/tavp6.h>
#include <stdio.h>
int main(void) {
    DecoderHandle h = TaVP6Decoder_create();
    int ok = h && TaVP6Decoder_getVersion() == 515 && TaVP6Decoder_free(h) == 0;
    puts(ok ? "host ok" : "host failed");
    return ok ? 0 : 1;
}
C
cat > "$prefix/host/CMakeLists.txt" <<'C'
cmake_minimum_required(VERSION 3.25)
project(host C)
find_package(tavp6 REQUIRED)
add_executable(host host.c)
target_link_libraries(host PRIVATE tavp6::tavp6)
C
cmake -S "$prefix/host" -B "$prefix/host/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix/usr" >/dev/null
ninja -C "$prefix/host/build" >/dev/null
LD_LIBRARY_PATH="$prefix/usr/lib:$prefix/usr/lib/x86_64-linux-gnu" "$prefix/host/build/host"
pcdir=$(dirname "$(find "$prefix/usr" -name tavp6.pc | head -n 1)")
PKG_CONFIG_PATH="$pcdir" cc "$prefix/host/host.c" -o "$prefix/host/host-pc" $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs tavp6)
LD_LIBRARY_PATH="$(dirname "$pcdir")" "$prefix/host/host-pc"

# The README's example, built against the installed library, writes the
# pictures whose MD5 tavp6dec prints.
awk '/^```c$/{f=1;next} /^```$/{f=0} f' "$root/README.md" > "$prefix/host/example.c"
PKG_CONFIG_PATH="$pcdir" cc -std=c99 -Wall -Wextra -pedantic -Werror "$prefix/host/example.c" \
  -o "$prefix/host/example" $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs tavp6)
for stream in "$root/samples/sample.flv" "$root/tests/conformance/k9000.flv"; do
  actual=$(LD_LIBRARY_PATH="$(dirname "$pcdir")" "$prefix/host/example" "$stream" | md5sum | cut -d' ' -f1)
  expected=$("$root/build/release/tools/tavp6dec" -q --md5 "$stream")
  [ "$actual" = "$expected" ] || { echo "README example: $stream gives $actual, tavp6dec $expected"; exit 1; }
done
echo "README example ok"

# Each tool's man page is installed and names every option of its --help.
for tool in tavp6dec tavp6enc; do
  man_page="$prefix/usr/share/man/man1/$tool.1"
  [ -f "$man_page" ] || { echo "$tool.1 is not installed"; exit 1; }
  for option in $("$root/build/release/tools/$tool" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u); do
    grep -qF -- "$(sed 's/-/\\-/g' <<<"$option")" "$man_page" || { echo "$tool.1 does not describe $option"; exit 1; }
  done
done
echo "man pages installed, every option described"

# The encoder library: exactly its eight functions, its SONAME, and a host
# that finds it installed through find_package and pkg-config, shared and
# static, and codes a keyframe that the decoder reads back, and one with
# alpha whose record's two frames it reads back (pkg-config's tavp6enc
# brings the decoder library too: its header includes tavp6.h).
enclib=$(ls "$root"/build/release/src/encoder/libtavp6enc.so.* | head -n 1)
expected="TaVP6Encoder_create TaVP6Encoder_defaultConfig TaVP6Encoder_encode TaVP6Encoder_flush TaVP6Encoder_free TaVP6Encoder_getReconstruction TaVP6Encoder_getStatistics TaVP6Encoder_getVersion"
actual=$(nm -D --defined-only "$enclib" | awk '{print $3}' | sort | tr '\n' ' ' | sed 's/ $//')
[ "$actual" = "$expected" ] || { echo "encoder exports differ: $actual"; exit 1; }
readelf -d "$enclib" | grep -q "SONAME.*\[libtavp6enc.so.$major\]" || { echo "no SONAME libtavp6enc.so.$major"; exit 1; }
mkdir -p "$prefix/enchost"
cat > "$prefix/enchost/host.c" <<'C'
#include <tavp6/tavp6enc.h>
#include <stdio.h>
#include <string.h>
int main(void) {
    static uint8_t y[16 * 16], u[8 * 8], v[8 * 8];
    TaVP6EncoderConfig config;
    TaVP6EncoderPicture picture;
    TaVP6EncoderAlphaPicture withAlpha;
    TaVP6EncoderPacket packet;
    TaVP6PictureInfo info;
    const char *reason = 0;
    TaVP6EncoderHandle e;
    TaVP6DecoderHandle d, alpha;
    long colour;
    int ok;
    memset(y, 90, sizeof y);
    memset(u, 128, sizeof u);
    memset(v, 128, sizeof v);
    config.size = sizeof config;
    TaVP6Encoder_defaultConfig(&config);
    config.width = 16;
    config.height = 16;
    e = TaVP6Encoder_create(&config, &reason);
    picture.y = y; picture.u = u; picture.v = v;
    picture.yStride = 16; picture.uStride = picture.vStride = 8;
    d = TaVP6Decoder_create();
    /* the lag holds the picture back: the flush gives its packet */
    ok = e && TaVP6Encoder_encode(e, &picture, 0, &packet) == 0;
    if (ok && packet.size == 0) ok = TaVP6Encoder_flush(e, &packet) == 0;
    ok = ok && packet.keyframe == 1 && TaVP6Decoder_decode(d, &info, packet.data, packet.size, &packet.extra, 1) == 0 &&
         info.displayWidth == 16 && TaVP6Encoder_flush(e, &packet) == TAVP6ENC_DONE &&
         TaVP6Encoder_getVersion() == TAVP6ENC_INTERFACE_VERSION;
    TaVP6Encoder_free(e);
    TaVP6Decoder_free(d);
    config.alpha = 1;
    e = TaVP6Encoder_create(&config, &reason);
    withAlpha.picture = picture;
    withAlpha.alpha = y;
    withAlpha.alphaStride = 16;
    d = TaVP6Decoder_create();
    alpha = TaVP6Decoder_create();
    ok = ok && e && TaVP6Encoder_encode(e, &withAlpha.picture, 0, &packet) == 0;
    if (ok && packet.size == 0) ok = TaVP6Encoder_flush(e, &packet) == 0;
    ok = ok && packet.size > 3;
    colour = ok ? (long)packet.data[0] << 16 | (long)packet.data[1] << 8 | packet.data[2] : 0;
    ok = ok && 3 + colour < packet.size &&
         TaVP6Decoder_decode(d, &info, packet.data + 3, (int32_t)colour, &packet.extra, 1) == 0 &&
         TaVP6Decoder_decode(alpha, &info, packet.data + 3 + colour, packet.size - 3 - (int32_t)colour,
                             &packet.extra, 1) == 0;
    TaVP6Encoder_free(e);
    TaVP6Decoder_free(d);
    TaVP6Decoder_free(alpha);
    puts(ok ? "encoder host ok" : "encoder host failed");
    return ok ? 0 : 1;
}
C
for std in c89 c++98; do
  case $std in c++*) cp "$prefix/enchost/host.c" "$prefix/enchost/host.cpp"; compiler=c++ source=host.cpp ;; *) compiler=cc source=host.c ;; esac
  $compiler -std=$std -Wall -Wextra -pedantic -Werror -I"$prefix/usr/include" "$prefix/enchost/$source" \
    -o "$prefix/enchost/host-$std" $(PKG_CONFIG_PATH="$pcdir" pkg-config --libs tavp6enc) ||
    { echo "encoder header host failed: $std"; exit 1; }
  LD_LIBRARY_PATH="$(dirname "$pcdir")" "$prefix/enchost/host-$std" || exit 1
done
# Static: the archive and the decoder's archive it builds on, no shared library.
cc -std=c99 "$prefix/enchost/host.c" -o "$prefix/enchost/host-static" -I"$prefix/usr/include" \
  "$(dirname "$pcdir")/libtavp6enc.a" "$(dirname "$pcdir")/libtavp6.a" -lstdc++ -lm
"$prefix/enchost/host-static" || exit 1
cat > "$prefix/enchost/CMakeLists.txt" <<'C'
cmake_minimum_required(VERSION 3.25)
project(enchost C)
find_package(tavp6 REQUIRED)
add_executable(host host.c)
target_link_libraries(host PRIVATE tavp6::tavp6enc tavp6::tavp6)
C
cmake -S "$prefix/enchost" -B "$prefix/enchost/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix/usr" >/dev/null
ninja -C "$prefix/enchost/build" >/dev/null
LD_LIBRARY_PATH="$(dirname "$pcdir")" "$prefix/enchost/build/host"
