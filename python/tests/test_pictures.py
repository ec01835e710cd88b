# SPDX-License-Identifier: BSD-2-Clause
"""The planes as views and as copies, the views' life, and RGB against
tavp6dec's PNG output (the same conversion)."""

import gc

import numpy as np
import pytest
from PIL import Image

import tavp6
from conftest import SAMPLE, run, tool


def test_views_are_read_only_strided_views_and_copies_are_compact_and_writable():
    with tavp6.open(SAMPLE) as reader:
        frame = next(reader)
        assert (frame.width, frame.height) == (reader.width, reader.height) == (176, 144)
        for plane, shape in ((frame.y, (144, 176)), (frame.u, (72, 88)), (frame.v, (72, 88))):
            assert plane.dtype == np.uint8 and plane.shape == shape
            assert not plane.flags.writeable
            assert not plane.flags.owndata
            assert plane.strides[0] > plane.shape[1]  # rows of the decoder's padded buffer
            with pytest.raises(ValueError):
                plane[0, 0] = 1
        copy = frame.copy()
        for view, owned in zip((frame.y, frame.u, frame.v), (copy.y, copy.u, copy.v)):
            assert owned.flags.c_contiguous and owned.flags.writeable and owned.flags.owndata
            np.testing.assert_array_equal(owned, view)
        copy.y[0, 0] ^= 0xFF
        assert copy.y[0, 0] != frame.y[0, 0]
        assert (copy.index, copy.pts, copy.keyframe, copy.status) == (frame.index, frame.pts, frame.keyframe,
                                                                       frame.status)


def test_a_view_kept_past_later_frames_and_close_keeps_its_picture():
    # The decoder never writes into a picture an array still shows: views
    # kept from every frame equal the copies taken at once, after the later
    # frames were decoded and after the reader is closed.
    reader = tavp6.open(SAMPLE)
    kept, copies = [], []
    for frame in reader:
        kept.append((frame.y, frame.u, frame.v))
        copies.append(frame.copy())
    assert len(kept) == 12
    buffers_with_views = reader._native.buffer_count()
    reader.close()
    del reader
    gc.collect()
    for views, copy in zip(kept, copies):
        for view, owned in zip(views, (copy.y, copy.u, copy.v)):
            np.testing.assert_array_equal(view, owned)
    # Frames are distinct pictures, so the views were not all of one buffer.
    assert buffers_with_views >= 12
    assert any(not np.array_equal(kept[0][0], views[0]) for views in kept[1:])


def test_buffers_are_reused_when_no_view_is_kept():
    with tavp6.open(SAMPLE) as reader:
        for frame in reader:
            pass
        del frame
        gc.collect()
        # Two references, the picture decoded last, two spares at most.
        assert reader._native.buffer_count() <= 5


def png_pixels(path):
    with Image.open(path) as image:
        return np.asarray(image)


@pytest.mark.parametrize("flipped", [False, True], ids=["top-down", "flipped"])
def test_rgb_is_the_tools_png(work, flipped):
    tavp6dec = tool("tavp6dec")
    run(tavp6dec, "-q", *(["--flip"] if flipped else []), str(SAMPLE), "-o", str(work / "%05n.png"))
    with tavp6.open(SAMPLE, flipped=flipped) as reader:
        frames = list(reader)
    assert len(frames) == 12
    for frame in frames:
        png = png_pixels(work / f"{frame.index:05d}.png")
        rgb = frame.to_rgb()
        assert rgb.shape == (144, 176, 3) and rgb.dtype == np.uint8
        np.testing.assert_array_equal(rgb, png)
        # A copy's planes (compact) and planes of any strides convert alike.
        np.testing.assert_array_equal(frame.copy().to_rgb(), png)
        fortran = [np.asfortranarray(plane) for plane in (frame.y, frame.u, frame.v)]
        np.testing.assert_array_equal(tavp6.to_rgb(*fortran), png)
        rgba = frame.to_rgba()
        np.testing.assert_array_equal(rgba[..., :3], png)
        assert (rgba[..., 3] == 255).all()


def test_rgba_of_a_stream_with_alpha_is_the_tools_png(work, small_files):
    files, _ = small_files
    tavp6dec = tool("tavp6dec")
    run(tavp6dec, "-q", str(files["flv"]), "-o", str(work / "%05n.png"))
    with tavp6.open(files["flv"]) as reader:
        assert reader.has_alpha
        for frame in reader:
            assert frame.alpha.shape == frame.y.shape and not frame.alpha.flags.writeable
            png = png_pixels(work / f"{frame.index:05d}.png")
            assert png.shape == (32, 48, 4)
            np.testing.assert_array_equal(frame.to_rgba(), png)
            np.testing.assert_array_equal(png[..., 3], frame.alpha)


def test_rgb_of_planes_of_the_wrong_shape_says_the_shape_expected():
    y = np.zeros((10, 9), np.uint8)
    with pytest.raises(ValueError, match=r"\(5, 5\)"):
        tavp6.to_rgb(y, np.zeros((5, 4), np.uint8), np.zeros((5, 5), np.uint8))
    with pytest.raises(ValueError, match="uint8"):
        tavp6.to_rgb(y.astype(np.float32), np.zeros((5, 5), np.uint8), np.zeros((5, 5), np.uint8))
    # An alpha plane of another size covers what it covers; the rest is opaque.
    rgba = tavp6.to_rgba(y, np.zeros((5, 5), np.uint8), np.zeros((5, 5), np.uint8), np.zeros((9, 12), np.uint8))
    assert (rgba[:9, :, 3] == 0).all() and (rgba[9, :, 3] == 255).all()


def test_a_frame_without_a_picture_has_no_rgb():
    frame = tavp6.Decoder().decode(b"\xff\x00\x00")
    assert not frame.ok and frame.y is None
    with pytest.raises(ValueError, match="no picture"):
        frame.to_rgb()
