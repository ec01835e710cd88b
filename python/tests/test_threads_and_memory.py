# SPDX-License-Identifier: BSD-2-Clause
"""Threads decoding files at once, and memory: bounded over a long stream,
and given back when a reader is dropped."""

import gc
import os
import threading

import pytest

import tavp6
from conftest import SAMPLE, frame_md5, pictures


def frame_lines(path, **options):
    with tavp6.open(path, **options) as reader:
        return [(frame.index, int(frame.status), frame_md5(frame.y, frame.u, frame.v)) for frame in reader]


@pytest.fixture(scope="module")
def two_files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("threads")
    paths = []
    for seed, container in ((1, "flv"), (2, "avi")):
        path = folder / f"clip.{container}"
        tavp6.write(path, pictures(40, 320, 240, seed=seed), fps=25, quantizer=30, preset="fastest")
        paths.append(path)
    return paths


def test_two_files_in_two_threads_give_what_one_after_the_other_gives(two_files):
    sequential = [frame_lines(path) for path in two_files]
    results = [None, None]
    errors = []

    def decode(slot, path):
        try:
            for _ in range(3):
                lines = frame_lines(path)
                assert results[slot] is None or results[slot] == lines
                results[slot] = lines
        except BaseException as error:  # reported by the main thread
            errors.append(error)

    threads = [threading.Thread(target=decode, args=(slot, path)) for slot, path in enumerate(two_files)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []
    assert results == sequential
    assert all(len(lines) == 40 for lines in sequential)


@pytest.mark.parametrize("flipped", [False, True])
def test_a_decoder_on_threads_gives_the_pictures_of_one_thread(two_files, flipped):
    for path in two_files:
        one = frame_lines(path, flipped=flipped, threads=1)
        assert frame_lines(path, flipped=flipped, threads=4) == one
        assert frame_lines(path, flipped=flipped, threads=0) == one


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="counts the threads in /proc")
def test_a_decoder_on_threads_has_its_own_workers_until_closed():
    before = len(os.listdir("/proc/self/task"))
    decoder = tavp6.Decoder(threads=4)
    assert len(os.listdir("/proc/self/task")) == before + 3
    decoder.close()
    assert len(os.listdir("/proc/self/task")) == before


def test_one_reader_in_two_threads_is_refused_or_serialised(two_files):
    # A Reader is used by one thread at a time; a second thread calling in
    # while the first decodes gets ValueError, never a data race.
    reader = tavp6.open(two_files[0])
    seen, refused = [], []

    def take():
        while True:
            try:
                frame = next(reader, None)
            except ValueError:
                refused.append(1)
                continue
            if frame is None:
                return
            seen.append(frame.index)

    threads = [threading.Thread(target=take) for _ in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    reader.close()
    assert sorted(seen) == list(range(40))


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="needs /proc")
def test_memory_stays_bounded_over_a_long_stream(tmp_path):
    # An hour at 25 fps (90,000 frames) of a small picture: what grew per
    # frame would show as it would over an hour of 720p.
    width, height = 64, 48
    encoder = tavp6.Encoder(width, height, 25, quantizer=40, keyframe_interval=60)
    group = [packet for y, u, v in pictures(60, width, height) for packet in encoder.encode(y, u, v)]
    path = tmp_path / "long.flv"
    with tavp6.Writer(path, width, height, 25) as writer:
        for repeat in range(1500):
            for packet in group:
                writer.write(tavp6.Packet(packet.data, packet.keyframe, repeat * 60 + packet.index, packet.extra))
    with tavp6.open(path) as reader:
        count = 0
        for frame in reader:
            assert frame.ok
            count += 1
            if count == 2000:
                gc.collect()
                after_warm_up = resident_bytes()
        gc.collect()
        growth = resident_bytes() - after_warm_up
        assert count == 90000
        assert reader._native.buffer_count() <= 5
    assert growth < 2 << 20, f"memory grew by {growth} bytes over 88,000 frames"


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="needs /proc")
def test_a_thousand_opens_do_not_grow():
    def open_and_drop(closing):
        reader = tavp6.open(SAMPLE)
        frame = next(reader)
        frame.to_rgb()
        if closing:
            reader.close()

    for i in range(100):
        open_and_drop(i % 2 == 0)
    gc.collect()
    before = resident_bytes()
    for i in range(1000):
        open_and_drop(i % 2 == 0)
    gc.collect()
    growth = resident_bytes() - before
    assert growth < 1 << 20, f"memory grew by {growth} bytes over 1,000 opens"
