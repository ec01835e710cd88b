# SPDX-License-Identifier: BSD-2-Clause
"""Builds the native module tavp6._tavp6 with the project's CMake build.

The project is the folder above this one (or TAVP6_SOURCE_DIR).  CMake is
configured with TAVP6_BUILD_PYTHON=ON for this interpreter and the module
installed (component "python") into the wheel's tree; the CMake build is
kept in TAVP6_PYTHON_BUILD_DIR when that is set.  CMAKE_ARGS adds
arguments (-DTAVP6_WERROR=ON, ...); CMAKE_BUILD_PARALLEL_LEVEL sets the jobs.
CFLAGS, CXXFLAGS and LDFLAGS reach CMake as usual (a distribution's
hardening flags).
"""

import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = pathlib.Path(os.environ.get("TAVP6_SOURCE_DIR", HERE.parent)).resolve()


def version():
    header = (SOURCE / "include" / "tavp6" / "tavp6.h").read_text()
    return re.search(r'#define TAVP6_VERSION_STRING "([^"]+)"', header).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, extension):
        destination = pathlib.Path(self.get_ext_fullpath(extension.name)).resolve().parent.parent
        build = pathlib.Path(os.environ.get("TAVP6_PYTHON_BUILD_DIR") or pathlib.Path(self.build_temp) / "cmake")
        build = build.resolve()
        configure = ["cmake", "-S", str(SOURCE), "-B", str(build),
                     "-DCMAKE_BUILD_TYPE=" + ("Debug" if self.debug else "Release"),
                     "-DTAVP6_BUILD_PYTHON=ON", "-DTAVP6_BUILD_TESTS=OFF", "-DTAVP6_BUILD_BENCH=OFF",
                     "-DPython_EXECUTABLE=" + sys.executable,
                     "-DTAVP6_PYTHON_INSTALL_DIR=" + str(destination)]
        if shutil.which("ninja") and not (build / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        configure += shlex.split(os.environ.get("CMAKE_ARGS", ""))
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(8, os.cpu_count() or 1)))
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "tavp6_python", "-j", jobs], check=True)
        subprocess.run(["cmake", "--install", str(build), "--component", "python"], check=True)


setup(
    version=version(),
    ext_modules=[Extension("tavp6._tavp6", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
