# SPDX-License-Identifier: BSD-2-Clause
"""What the tests of the package tavp6 share: the project's files, the tools
of a build (TAVP6_BUILD, default build/release of the project), and small
streams made with the package's own encoder."""

import hashlib
import os
import pathlib
import shutil
import subprocess

import numpy as np
import pytest

import tavp6

ROOT = pathlib.Path(os.environ.get("TAVP6_ROOT", pathlib.Path(__file__).resolve().parents[2]))
CONFORMANCE = ROOT / "tests" / "conformance"
SAMPLE = ROOT / "samples" / "sample.flv"
BUILD = pathlib.Path(os.environ.get("TAVP6_BUILD", ROOT / "build" / "release"))


def frame_md5(y, u, v):
    """The MD5 of a picture in I420 order, as the .expect files give it."""
    digest = hashlib.md5()
    for plane in (y, u, v):
        digest.update(np.ascontiguousarray(plane).tobytes())
    return digest.hexdigest()


def tool(name):
    """A program of the build (tools/tavp6dec, tests/support/tools/...), or a skip."""
    for path in (BUILD / "tools" / name, BUILD / "tests" / "support" / "tools" / name):
        if path.is_file() and os.access(path, os.X_OK):
            return str(path)
    if os.environ.get("TAVP6_REQUIRE_TOOLS"):
        pytest.fail(f"{name} is not in {BUILD}")
    pytest.skip(f"{name} is not in {BUILD} (set TAVP6_BUILD)")


def run(*command, **options):
    return subprocess.run(command, check=True, capture_output=True, **options)


def pictures(count, width, height, seed=1):
    """Moving test pictures: (y, u, v) planes of a gradient, a square that
    moves and some noise, so that keyframes and inter frames both code real
    content."""
    rng = np.random.default_rng(seed)
    rows, columns = np.mgrid[0:height, 0:width]
    chroma = ((height + 1) // 2, (width + 1) // 2)
    for i in range(count):
        y = ((rows * 3 + columns * 2 + i * 5) % 200 + 28).astype(np.uint8)
        top, left = (i * 3) % max(1, height - 8), (i * 5) % max(1, width - 8)
        y[top:top + 8, left:left + 8] = 235
        y = np.clip(y.astype(int) + rng.integers(-6, 7, y.shape), 0, 255).astype(np.uint8)
        u = np.full(chroma, 100 + i % 50, np.uint8)
        v = np.full(chroma, 160 - i % 40, np.uint8)
        yield y, u, v


def opacity(width, height, index):
    columns = np.arange(width)
    return np.tile(((columns * 4 + index * 9) % 256).astype(np.uint8), (height, 1))


@pytest.fixture
def work(tmp_path):
    return tmp_path


@pytest.fixture(scope="session")
def small_files(tmp_path_factory):
    """A 12-frame 48x32 stream with alpha written as FLV, AVI and IVF, and
    the reconstructions of its pictures (colour, opacity)."""
    folder = tmp_path_factory.mktemp("small")
    width, height = 48, 32
    encoder = tavp6.Encoder(width, height, 25, quantizer=40, alpha=True, keyframe_interval=5)
    packets, reconstructions = [], []
    for i, (y, u, v) in enumerate(pictures(12, width, height)):
        packets += encoder.encode(y, u, v, opacity(width, height, i))
        reconstructions.append(encoder.reconstruction())
    packets += encoder.flush()
    files = {}
    for container in ("flv", "avi", "ivf"):
        path = folder / f"small.{container}"
        with tavp6.Writer(path, width, height, 25, alpha=True) as writer:
            for packet in packets:
                writer.write(packet)
        files[container] = path
    return files, reconstructions


def have(program):
    return shutil.which(program) is not None
