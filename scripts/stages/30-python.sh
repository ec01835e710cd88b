# SPDX-License-Identifier: BSD-2-Clause
# The Python package: built by pip from python/ without an index, against
# Debian's setuptools, pybind11 and NumPy (scripts/ensure-deps installs them),
# into a folder of its own; then its tests (python/tests, which compare with
# the tools of build/release) and the README's example from that folder.
# TAVP6_PYTHON names the interpreter (Debian's /usr/bin/python3, whatever
# python3 the PATH finds first).
set -euo pipefail
root=$TAVP6_ROOT
builds=${TAVP6_BUILD_ROOT:-$root/build}
python=${TAVP6_PYTHON:-/usr/bin/python3}
"$python" -c "import numpy, pytest, PIL, setuptools, wheel, pybind11" ||
  { echo "$python lacks NumPy, pytest, Pillow, setuptools, wheel or pybind11 (scripts/ensure-deps)"; exit 1; }
ninja -C "$builds/release" tavp6dec tavp6_make_sound_sample >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PYTHONDONTWRITEBYTECODE=1

echo "pip install ./python --no-build-isolation ($python)"
# The CMake build is kept between runs, so that a second run rebuilds only
# what changed.
TAVP6_PYTHON_BUILD_DIR="$builds/python-pip" CMAKE_ARGS="-DTAVP6_WERROR=ON" \
  CMAKE_BUILD_PARALLEL_LEVEL="${TAVP6_JOBS:-4}" \
  "$python" -m pip install --no-build-isolation --no-index --no-deps --quiet --target "$work/site" \
  "$root/python" >"$work/pip.log" 2>&1 || { cat "$work/pip.log"; exit 1; }
rm -rf "$root/python/build" "$root/python/tavp6.egg-info"
ls "$work"/site/tavp6/_tavp6.*.so "$work"/site/tavp6/__init__.pyi >/dev/null

echo "python3 -m pytest python/tests"
cd "$root"
PYTHONPATH="$work/site" TAVP6_BUILD="$builds/release" TAVP6_REQUIRE_TOOLS=1 \
  "$python" -m pytest -q -p no:cacheprovider python/tests
