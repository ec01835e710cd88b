# SPDX-License-Identifier: BSD-2-Clause
"""Every conformance stream through tavp6.open gives the expected statuses
and the MD5s of the pictures hashed from the arrays, stored top-down and
bottom-up, from a path and from a file object."""

import io

import numpy as np
import pytest

import tavp6
from conftest import CONFORMANCE, frame_md5

STREAMS = sorted(path.stem for path in CONFORMANCE.glob("*.flv"))


def expected(name):
    lines = (CONFORMANCE / f"{name}.expect").read_text().split("\n")
    return [tuple(line.split()) for line in lines if line]


def decoded_lines(reader, flipped):
    lines = []
    for frame in reader:
        if frame.ok:
            planes = (frame.y, frame.u, frame.v)
            if flipped:
                planes = tuple(np.flipud(plane) for plane in planes)
            md5 = frame_md5(*planes)
        else:
            assert frame.y is None and frame.u is None and frame.v is None
            md5 = "-"
        assert isinstance(frame.status, tavp6.Status)
        lines.append((str(frame.index), str(int(frame.status)), md5))
    return lines


def test_there_are_streams():
    assert len(STREAMS) > 40


@pytest.mark.parametrize("name", STREAMS)
@pytest.mark.parametrize("flipped", [False, True], ids=["top-down", "bottom-up"])
def test_stream_from_path(name, flipped):
    with tavp6.open(CONFORMANCE / f"{name}.flv", flipped=flipped) as reader:
        assert reader.container == "FLV"
        assert decoded_lines(reader, flipped) == expected(name)


@pytest.mark.parametrize("name", STREAMS[::7])
def test_stream_from_file_object_with_portable_code(name):
    data = (CONFORMANCE / f"{name}.flv").read_bytes()
    with tavp6.open(io.BytesIO(data), cpu_mask=tavp6.CPU_PORTABLE) as reader:
        assert decoded_lines(reader, False) == expected(name)


@pytest.mark.parametrize("name", STREAMS[::5])
def test_low_level_decoder_gives_the_same_lines(name):
    # Each video tag's frame and adjustment byte through Decoder.decode.
    lines = []
    with tavp6.open(CONFORMANCE / f"{name}.flv") as reader:
        reference = decoded_lines(reader, False)
    data = (CONFORMANCE / f"{name}.flv").read_bytes()
    decoder = tavp6.Decoder()
    for payload, extra in flv_video_tags(data):
        frame = decoder.decode(payload, extra)
        md5 = frame_md5(frame.y, frame.u, frame.v) if frame.ok else "-"
        lines.append((str(frame.index), str(int(frame.status)), md5))
    assert lines == reference


def flv_video_tags(data):
    """The VP6 frames of an FLV's video tags and their adjustment bytes."""
    position = int.from_bytes(data[5:9], "big") + 4
    while position + 11 <= len(data):
        kind = data[position] & 0x1F
        size = int.from_bytes(data[position + 1:position + 4], "big")
        body = data[position + 11:position + 11 + size]
        position += 11 + size + 4
        if kind == 9:
            yield body[2:], (body[1] if len(body) >= 2 else None)
