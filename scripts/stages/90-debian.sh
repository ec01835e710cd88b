# SPDX-License-Identifier: BSD-2-Clause
# The Debian packages: built from a clean copy of the tracked files with
# dpkg-buildpackage (debian/rules runs a short set of the suite), checked by
# lintian (no errors, source and binary packages), installed with dpkg -i,
# then used as a user would: the README's example built with pkg-config
# against libtavp6-dev, a CMake host through find_package, the installed
# tools on a conformance stream and on a file with sound, the installed
# Python package on the sample. The packages are removed again at the end,
# with whatever their installation pulled in, so the machine is left as it
# was. Installs the build dependencies (apt-get build-dep on debian/control)
# and lintian as root when missing.
set -euo pipefail
root=$TAVP6_ROOT
jobs=${TAVP6_JOBS:-2}
export DEBIAN_FRONTEND=noninteractive
apt_get() { apt-get -o DPkg::Lock::Timeout=300 -y -qq "$@"; }
as_root() {
  [ "$(id -u)" -eq 0 ] || { echo "this stage installs Debian packages: run it as root"; exit 1; }
}
packages=$(sed -n 's/^Package: //p' "$root/debian/control")
start=$SECONDS

for p in $packages; do
  ! dpkg -s "$p" >/dev/null 2>&1 || { echo "$p is installed already: remove it before this stage"; exit 1; }
done

work=$(mktemp -d)
autoremovable() { apt-get -s autoremove 2>/dev/null | sed -n 's/^Remv \([^ ]*\).*/\1/p' | sort; }
# Removes what the stage installed (it installs the packages only after the
# check above found none of them), then what their installation pulled in
# that nothing else needs now.
cleanup() {
  if [ -f "$work/autoremovable.before" ]; then
    local installed=() p unneeded
    for p in $packages; do
      dpkg -s "$p" >/dev/null 2>&1 && installed+=("$p")
    done
    [ ${#installed[@]} -eq 0 ] || dpkg --purge "${installed[@]}" >/dev/null
    unneeded=$(comm -13 "$work/autoremovable.before" <(autoremovable))
    [ -z "$unneeded" ] || apt_get purge $unneeded >/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A clean copy: the tracked files as they are in the work tree, nothing built.
mkdir "$work/tavp6"
git -C "$root" ls-files -z | (cd "$root" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' _) |
  tar -C "$root" --null -T - -cf - | tar -C "$work/tavp6" -xf -

if ! (cd "$work/tavp6" && dpkg-checkbuilddeps >/dev/null 2>&1) || ! command -v lintian >/dev/null; then
  as_root
  apt-get update -qq >/dev/null
  apt_get build-dep "$work/tavp6" >/dev/null
  command -v lintian >/dev/null || apt_get install --no-install-recommends lintian >/dev/null
fi
as_root

# The source package as well as the binary ones (what -b builds), so that
# lintian checks both.
(cd "$work/tavp6" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc >"$work/build.log" 2>&1) ||
  { tail -n 60 "$work/build.log"; echo "dpkg-buildpackage failed"; exit 1; }
grep -E '^[0-9]+% tests passed' "$work/build.log" || { echo "dh_auto_test ran no test of the libraries"; exit 1; }
grep -E '^[0-9]+ passed' "$work/build.log" || { echo "dh_auto_test ran no test of the Python package"; exit 1; }
echo "built in $((SECONDS - start)) s: $(cd "$work" && ls ./*.deb | grep -v dbgsym | tr '\n' ' ')"
# The tools were built with their optional libraries (PNG, MP3 in and out).
tools_depends=$(dpkg-deb -f "$work"/tavp6-tools_*.deb Depends)
for library in libpng16-16 libmpg123-0 libmp3lame0; do
  grep -q "$library" <<<"$tools_depends" || { echo "tavp6-tools does not use $library: $tools_depends"; exit 1; }
done

# lintian: errors fail the stage; warnings and notes are shown.
lintian_start=$SECONDS
(cd "$work" && lintian --fail-on error --display-info ./*.changes 2>&1 | { grep -v 'running with root privileges' || true; }) ||
  { echo "lintian reports errors"; exit 1; }
echo "lintian: no errors ($((SECONDS - lintian_start)) s)"

# Install: dpkg -i, then apt-get -f install for what it may have left missing.
autoremovable >"$work/autoremovable.before"
debs=()
for p in $packages; do debs+=("$(ls "$work/${p}_"*.deb)"); done
dpkg -i "${debs[@]}" >/dev/null 2>&1 || apt_get -f install >/dev/null
for p in $packages; do
  [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || { echo "$p did not install"; exit 1; }
done
echo "installed:" $packages

cd "$work"
# The README's example against the installed development package, found by
# pkg-config alone, writes the pictures whose MD5 the installed tavp6dec prints.
awk '/^```c$/{f=1;next} /^```$/{f=0} f' "$root/README.md" >example.c
cc -std=c99 -Wall -Wextra -pedantic -Werror example.c -o example $(pkg-config --cflags --libs tavp6)
ldd ./example | grep -qE "libtavp6.so.1 => (/usr)?/lib/[^ ]*/libtavp6.so.1 " ||
  { ldd ./example; echo "the example does not load the installed libtavp6.so.1"; exit 1; }
actual=$(./example "$root/samples/sample.flv" | md5sum | cut -d' ' -f1)
expected=$(/usr/bin/tavp6dec -q --md5 "$root/samples/sample.flv")
[ "$actual" = "$expected" ] || { echo "README example gives $actual, tavp6dec $expected"; exit 1; }
echo "README example built with pkg-config: $actual"

# A CMake host of both libraries, found in the multiarch directory.
mkdir host
cat >host/host.c <<'C'
#include <tavp6/tavp6enc.h>
int main(void) {
    TaVP6DecoderHandle d = TaVP6Decoder_create();
    int ok = d && TaVP6Decoder_getVersion() == 515 && TaVP6Encoder_getVersion() == TAVP6ENC_INTERFACE_VERSION;
    TaVP6Decoder_free(d);
    return ok ? 0 : 1;
}
C
cat >host/CMakeLists.txt <<'C'
cmake_minimum_required(VERSION 3.25)
project(host C)
find_package(tavp6 1.0 REQUIRED)
add_executable(host host.c)
target_link_libraries(host PRIVATE tavp6::tavp6enc tavp6::tavp6)
C
cmake -S host -B host/build -G Ninja >/dev/null && ninja -C host/build >/dev/null && host/build/host ||
  { echo "the CMake host failed"; exit 1; }
echo "CMake host (find_package(tavp6)) ok"

# The installed tool: every frame of a conformance stream as expected.
stream=$root/tests/conformance/i9100
/usr/bin/tavp6dec -q --framemd5 "$stream.flv" | diff -q - "$stream.expect" >/dev/null ||
  { echo "installed tavp6dec: $stream.flv differs from its expected lines"; exit 1; }
dpkg -L tavp6-tools | grep -qx '/usr/share/man/man1/tavp6enc.1.gz' || { echo "tavp6-tools has no man pages"; exit 1; }
echo "installed tavp6dec decodes $(basename "$stream").flv as expected"
# Both installed tools with their sound libraries: a file's picture and WAV
# out, encoded again with the sound as MP3, read back.
/usr/bin/tavp6dec -q "$root/samples/sound.avi" -o clip.y4m --audio clip.wav
/usr/bin/tavp6enc -q clip.y4m --audio clip.wav --audio-codec mp3 -o clip.flv
/usr/bin/tavp6dec --info clip.flv >clip.info
grep -q '^audio format: MP3' clip.info || { cat clip.info; echo "installed tavp6enc wrote no MP3 sound"; exit 1; }
echo "installed tavp6enc: WAV to MP3 beside the picture"

# The installed Python package (Debian's python3, isolated from the PATH's
# and the user's site directories), on the sample the example decoded.
/usr/bin/python3 -I -c "import tavp6"
python_md5=$(/usr/bin/python3 -I - "$root/samples/sample.flv" <<'PY'
import hashlib, sys
import numpy as np
import tavp6
assert tavp6.__file__.startswith("/usr/lib/python3/dist-packages/tavp6/"), tavp6.__file__
digest = hashlib.md5()
with tavp6.open(sys.argv[1]) as reader:
    for frame in reader:
        assert frame.ok, frame.status
        for plane in (frame.y, frame.u, frame.v):
            digest.update(np.ascontiguousarray(plane).tobytes())
print(digest.hexdigest())
PY
)
[ "$python_md5" = "$expected" ] || { echo "python3-tavp6 gives $python_md5, tavp6dec $expected"; exit 1; }
echo "python3 -c 'import tavp6' from python3-tavp6: the sample's frames as tavp6dec decodes them"

cd /
cleanup
trap - EXIT
for p in $packages; do
  ! dpkg -s "$p" >/dev/null 2>&1 || { echo "$p is still installed"; exit 1; }
done
echo "packages removed; stage took $((SECONDS - start)) s"
