# The shared library exports the seven functions and nothing else, a host
# finds the installed library through find_package and pkg-config, and the
# tool's man page is installed with every option.
set -euo pipefail
root=$TAVP6_ROOT
lib=$(ls "$root"/build/release/libtavp6.so.* | head -n 1)
expected="TaVP6Decoder_create TaVP6Decoder_create_ex TaVP6Decoder_create_ex2 TaVP6Decoder_decode TaVP6Decoder_free TaVP6Decoder_getVersion TaVP6Decoder_reset"
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ: $actual"; exit 1
fi
readelf -d "$lib" | grep -q 'SONAME.*libtavp6.so.1' || { echo "no SONAME libtavp6.so.1"; exit 1; }
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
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
# The tool's man page is installed and names every option of --help.
man_page="$prefix/usr/share/man/man1/tavp6dec.1"
[ -f "$man_page" ] || { echo "tavp6dec.1 is not installed"; exit 1; }
for option in $("$root/build/release/tools/tavp6dec" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u); do
  grep -qF -- "$(sed 's/-/\\-/g' <<<"$option")" "$man_page" || { echo "tavp6dec.1 does not describe $option"; exit 1; }
done
echo "man page installed, every option described"
