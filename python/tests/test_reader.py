# SPDX-License-Identifier: BSD-2-Clause
"""What a Reader tells of its file, seeking, and the sound track."""

import io
from fractions import Fraction

import numpy as np
import pytest

import tavp6
from conftest import SAMPLE, frame_md5, run, tool


@pytest.mark.parametrize("name", [str, bytes, lambda path: path], ids=["str", "bytes", "Path"])
def test_paths_of_every_kind(name):
    with tavp6.open(name(SAMPLE)) as reader:
        assert len(list(reader)) == 12


def test_stream_facts():
    with tavp6.open(SAMPLE) as reader:
        assert (reader.container, reader.codec) == ("FLV", "VP6 (FLV codec 4)")
        assert (reader.width, reader.height) == (176, 144)
        assert reader.frame_rate == Fraction(25) and isinstance(reader.frame_rate, Fraction)
        assert not reader.has_alpha and reader.audio is None
        assert reader.count_frames() == 12
        frames = list(reader)
        assert [frame.pts for frame in frames] == pytest.approx([i * 0.04 for i in range(12)])
        assert frames[0].keyframe and repr(frames[0]).startswith("<tavp6.Frame 0 pts=0.000 keyframe OK 176x144")
        assert reader.warnings == []
    assert "closed" in repr(reader)


def test_counts_and_durations_of_the_headers(small_files):
    files, _ = small_files
    for container, count, duration in (("flv", None, 12 / 25), ("avi", 12, 12 / 25), ("ivf", 12, 12 / 25)):
        with tavp6.open(files[container]) as reader:
            assert reader.frame_count == count
            assert reader.duration == pytest.approx(duration, abs=1e-3)


@pytest.mark.parametrize("container", ["flv", "avi", "ivf"])
def test_seek_gives_the_frame_shown_at_that_time(small_files, container):
    files, _ = small_files
    with tavp6.open(files[container]) as reader:
        straight = [frame_md5(frame.y, frame.u, frame.v) for frame in reader]
    with tavp6.open(files[container]) as reader:
        # Keyframes at 0, 5 and 10; frames every 40 ms.
        for seconds, index in ((0.0, 0), (0.2, 5), (0.33, 8), (0.039, 0), (0.04, 1), (0.44, 11), (100, 11)):
            assert reader.seek(seconds) == index
            frame = next(reader)
            assert frame.index == index and frame.ok
            assert frame_md5(frame.y, frame.u, frame.v) == straight[index]
        reader.seek(0.36)
        assert [frame.index for frame in reader] == [9, 10, 11]
        with pytest.raises(ValueError):
            reader.seek(-1)


def test_a_file_object_that_cannot_seek_is_read_once(small_files):
    files, _ = small_files

    class Stream(io.RawIOBase):
        def __init__(self, data):
            self.data = io.BytesIO(data)

        def readable(self):
            return True

        def read(self, size=-1):
            return self.data.read(size)

    with tavp6.open(Stream(files["avi"].read_bytes())) as reader:
        assert len(list(reader)) == 12
        with pytest.raises(ValueError, match="not seekable"):
            reader.seek(0)


def test_a_file_object_is_read_from_where_it_stands(small_files):
    files, _ = small_files
    data = b"junk before the file" + files["ivf"].read_bytes()
    file = io.BytesIO(data)
    file.seek(20)
    with tavp6.open(file) as reader:
        assert reader.count_frames() == 12
        assert len(list(reader)) == 12
        reader.seek(0.1)
        assert next(reader).index == 2
    assert not file.closed


@pytest.fixture(scope="module")
def sound_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("sound") / "sound.flv"
    run(tool("tavp6_make_sound_sample"), str(path), "1")
    return path


def test_the_sound_track(sound_file, tmp_path):
    with tavp6.open(sound_file) as reader:
        audio = reader.audio
        assert audio.format.startswith("PCM") and audio.rate > 0 and audio.channels in (1, 2) and audio.bits == 16
        packets = list(reader.audio_packets())
        assert packets and all(isinstance(packet.data, bytes) for packet in packets)
        assert packets[0].pts == 0
        assert sum(packet.duration for packet in packets) == pytest.approx(1.0, abs=0.05)
        # The sound's pass does not disturb the frames'.
        assert sum(1 for _ in reader) == reader.count_frames() > 0
        assert reader.write_audio(tmp_path / "sound.wav") == "wav"
        assert reader.write_audio(tmp_path / "sound", format="wav") == "wav"
    run(tool("tavp6dec"), "-q", str(sound_file), "--audio", str(tmp_path / "tool.wav"))
    tool_wav = (tmp_path / "tool.wav").read_bytes()
    assert (tmp_path / "sound.wav").read_bytes() == tool_wav == (tmp_path / "sound").read_bytes()
    assert tool_wav[44:] == b"".join(packet.data for packet in packets)


def test_sound_that_cannot_be_written(sound_file, tmp_path):
    with tavp6.open(sound_file) as reader:
        with pytest.raises(ValueError, match="not MP3"):
            reader.write_audio(tmp_path / "sound.mp3")
        with pytest.raises(ValueError, match="format must be"):
            reader.write_audio(tmp_path / "sound.wav", format="ogg")
        with pytest.raises(ValueError, match="folder"):
            reader.write_audio(tmp_path / "no" / "sound.wav")
    assert not (tmp_path / "sound.mp3").exists()
    with tavp6.open(SAMPLE) as reader:
        with pytest.raises(ValueError, match="no sound track"):
            reader.write_audio(tmp_path / "none.wav")
        with pytest.raises(ValueError, match="no sound track"):
            list(reader.audio_packets())


def test_flipped_planes_are_the_picture_upside_down():
    with tavp6.open(SAMPLE) as upright, tavp6.open(SAMPLE, flipped=True) as flipped:
        for a, b in zip(upright, flipped):
            for plane, mirrored in zip((a.y, a.u, a.v), (b.y, b.u, b.v)):
                np.testing.assert_array_equal(plane, mirrored[::-1])
