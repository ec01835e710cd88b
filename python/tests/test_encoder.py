# SPDX-License-Identifier: BSD-2-Clause
"""The encoder through the package: its packets decode to its
reconstructions, in memory and through the files write() makes; the planes
it takes and refuses."""

from fractions import Fraction

import numpy as np
import pytest

import tavp6
from conftest import opacity, pictures


def assert_planes_equal(frame, reconstruction):
    for plane, expected in zip((frame.y, frame.u, frame.v), reconstruction):
        np.testing.assert_array_equal(plane, expected)


@pytest.mark.parametrize("settings", [
    {"bitrate": 300},
    {"quantizer": 30, "profile": "simple"},
    {"quantizer": 50, "coefficient_coding": "huffman", "preset": "fastest"},
    {"bitrate": 200, "interpolation": "fourtap", "keyframe_interval": 4, "threads": 2},
], ids=["bitrate", "simple", "huffman", "fourtap-threads"])
def test_packets_decode_to_the_reconstruction(settings):
    width, height = 65, 47  # odd sizes, cropped from whole macroblocks
    encoder = tavp6.Encoder(width, height, 30, **settings)
    decoder = tavp6.Decoder()
    keyframes = 0
    for y, u, v in pictures(10, width, height):
        for packet in encoder.encode(y, u, v):
            frame = decoder.decode(packet.data, packet.extra, raise_on_error=True)
            assert frame.keyframe == packet.keyframe and (frame.width, frame.height) == (width, height)
            assert_planes_equal(frame, encoder.reconstruction())
            keyframes += packet.keyframe
    assert encoder.flush() == []
    assert keyframes >= 1


def test_forced_keyframes():
    encoder = tavp6.Encoder(32, 32, 10, quantizer=40)
    kinds = [packet.keyframe for i, (y, u, v) in enumerate(pictures(6, 32, 32))
             for packet in encoder.encode(y, u, v, keyframe=i == 3)]
    assert kinds == [True, False, False, True, False, False]


@pytest.mark.parametrize("container", ["flv", "avi", "ivf"])
def test_written_files_read_back_as_the_reconstructions(small_files, container):
    files, reconstructions = small_files
    with tavp6.open(files[container]) as reader:
        assert reader.container == container.upper()
        assert (reader.width, reader.height) == (48, 32)
        assert reader.frame_rate == 25 and reader.has_alpha
        frames = list(reader)
    assert len(frames) == len(reconstructions) == 12
    for frame, reconstruction in zip(frames, reconstructions):
        assert frame.ok
        assert_planes_equal(frame, reconstruction[:3])
        np.testing.assert_array_equal(frame.alpha, reconstruction[3])
        assert frame.pts == pytest.approx(frame.index / 25, abs=1e-3)
    assert [frame.keyframe for frame in frames] == [i % 5 == 0 for i in range(12)]


def test_write_takes_frames_and_tuples_and_gives_the_count(work):
    width, height = 40, 24
    source = list(pictures(5, width, height))
    assert tavp6.write(work / "a.avi", source, fps=(30000, 1001), quantizer=45) == 5
    with tavp6.open(work / "a.avi") as reader:
        assert reader.frame_rate == Fraction(30000, 1001)
        assert reader.frame_count == 5
        frames = [frame.copy() for frame in reader]
    # Frames of a reader are pictures to write again.
    assert tavp6.write(work / "b.flv", frames, fps=12, bitrate=100) == 5
    with tavp6.open(work / "b.flv") as reader:
        assert reader.frame_rate == 12
        assert reader.duration == pytest.approx(5 / 12, abs=1e-3)
        assert [frame.ok for frame in reader] == [True] * 5


def test_planes_of_any_strides_and_order_code_alike():
    width, height = 33, 18
    y, u, v = next(pictures(1, width, height))
    reference = tavp6.Encoder(width, height, 25, quantizer=50).encode(y, u, v)[0].data
    wide = np.zeros((height, width + 17), np.uint8)
    wide[:, 5:5 + width] = y
    variants = [
        (np.asfortranarray(y), np.asfortranarray(u), np.asfortranarray(v)),
        (wide[:, 5:5 + width], u, v),
        (np.ascontiguousarray(y[::-1])[::-1], u.copy(order="F"), v),  # rows step backwards
    ]
    for planes in variants:
        assert tavp6.Encoder(width, height, 25, quantizer=50).encode(*planes)[0].data == reference


def test_wrong_planes_say_the_shape_expected():
    encoder = tavp6.Encoder(33, 18, 25)
    y, u, v = next(pictures(1, 33, 18))
    with pytest.raises(ValueError, match=r"y must be a uint8 array of shape \(18, 33\)"):
        encoder.encode(y[:, :32], u, v)
    with pytest.raises(ValueError, match=r"u must be a uint8 array of shape \(9, 17\)"):
        encoder.encode(y, u[:8], v)
    with pytest.raises(ValueError, match=r"v must be a uint8 array of shape \(9, 17\)"):
        encoder.encode(y, u, v.astype(np.int16))
    with pytest.raises(ValueError, match="alpha"):
        encoder.encode(y, u, v, np.zeros((18, 33), np.uint8))
    with tavp6.Encoder(33, 18, 25, alpha=True) as with_alpha:
        with pytest.raises(ValueError, match="alpha"):
            with_alpha.encode(y, u, v)
        with pytest.raises(ValueError, match=r"alpha must be a uint8 array of shape \(18, 33\)"):
            with_alpha.encode(y, u, v, opacity(32, 18, 0))


@pytest.mark.parametrize("settings, message", [
    ({"width": 0}, "cannot encode with these settings"),
    ({"width": 5000}, "cannot encode with these settings"),
    ({"fps": 0}, "fps"),
    ({"bitrate": 100, "quantizer": 3}, "not both"),
    ({"preset": "slowest"}, "preset must be one of"),
    ({"partitions": 3}, "cannot encode with these settings"),
])
def test_settings_the_library_refuses(settings, message):
    arguments = {"width": 32, "height": 32, "fps": 25}
    arguments.update(settings)
    with pytest.raises(ValueError, match=message):
        tavp6.Encoder(arguments.pop("width"), arguments.pop("height"), arguments.pop("fps"), **arguments)


def test_write_removes_the_file_when_a_frame_is_wrong(work):
    def frames():
        yield from pictures(3, 32, 32)
        yield np.zeros((16, 16), np.uint8), np.zeros((8, 8), np.uint8), np.zeros((8, 8), np.uint8)
    with pytest.raises(ValueError, match="shape"):
        tavp6.write(work / "broken.flv", frames())
    assert not (work / "broken.flv").exists()
    with pytest.raises(ValueError, match="container"):
        tavp6.write(work / "name.mkv", pictures(1, 32, 32))
    assert not (work / "name.mkv").exists()


@pytest.mark.parametrize("sample, extension, container", [
    ("sound.flv", "mp3", "flv"),   # MP3 frames copied
    ("sound.avi", "wav", "avi"),   # PCM as it is
    ("sound.avi", "wav", "flv"),   # PCM at 22050 Hz, one of FLV's rates
])
def test_write_with_sound_from_a_file(work, sample, extension, container):
    from conftest import ROOT
    with tavp6.open(ROOT / "samples" / sample) as reader:
        reader.write_audio(work / f"sound.{extension}")
        frames = [frame.copy() for frame in reader]
        track = reader.audio
    out = work / f"out.{container}"
    assert tavp6.write(out, frames, fps=25, quantizer=40, audio=work / f"sound.{extension}") == 100
    with tavp6.open(out) as reader:
        assert reader.audio.format == track.format
        assert (reader.audio.rate, reader.audio.channels) == (track.rate, track.channels)
        reader.write_audio(work / f"again.{extension}")
        assert len(list(reader)) == 100
    assert (work / f"again.{extension}").read_bytes() == (work / f"sound.{extension}").read_bytes()


def test_sound_the_container_cannot_hold(work):
    from conftest import ROOT
    with tavp6.open(ROOT / "samples" / "sound.avi") as reader:
        reader.write_audio(work / "sound.wav")
    with pytest.raises(ValueError, match="IVF cannot carry sound"):
        tavp6.write(work / "out.ivf", pictures(2, 32, 32), audio=work / "sound.wav")
    with pytest.raises(ValueError, match="audio_codec"):
        tavp6.write(work / "out.flv", pictures(2, 32, 32), audio=work / "sound.wav", audio_codec="opus")
    with pytest.raises(ValueError):
        tavp6.write(work / "out.flv", pictures(2, 32, 32), audio=work / "missing.wav")
    assert not list(work.glob("out.*"))
