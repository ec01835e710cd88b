#!/usr/bin/python3
# SPDX-License-Identifier: BSD-2-Clause
"""Rate-control accuracy of tavp6enc: natural clips at targets from 200 kbit/s to 5 Mbit/s.

Makes the clips as bench/encoder_quality.py does (../shared/clips/make_clip.py, 640x480, 30 frames/s),
encodes each at every target with `tavp6enc --bitrate R` (or the --mode of the quality comparison:
`two` for two passes, `buffered`, a preset; pinned to one processor) into IVF and reads
every frame's size, kind and quantiser index from the packets. Per clip and target it prints:

  kbit/s      the compressed frames' bytes (without the container) over the clip's duration
  error       kbit/s against the target, in percent (the goal: within 5% over 2 s or more)
  keys        keyframes in the clip
  inter/buf   the largest inter frame over a buffer of one second at the target rate (goal: below 1)
  q           the range of the quantiser index over all frames (0 coarsest .. 63 finest), keyframes'
              range after the slash
  step        the largest change of the index from one inter frame to the next, and the mean change

and at the end the mean and largest error. The decoded output is checked against --recon.
"""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import encoder_quality as eq  # noqa: E402

RATES = [200, 300, 600, 1200, 2400, 5000]


def ivf_frames(path):
    """(bytes, keyframe, quantiser index) of each frame of an IVF file of VP6 frames."""
    return [(len(p), (p[0] & 0x80) == 0, (p[0] >> 1) & 0x3F) for _, p in eq.ivf_frames(path)]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--clips", type=int, default=6, help=f"how many of the {len(eq.CLIPS)} clips (default 6)")
    ap.add_argument("--frames", type=int, default=90, help="frames of each clip, 30 a second (default 90)")
    ap.add_argument("--rates", default=",".join(map(str, RATES)), help="target kbit/s (default %(default)s)")
    ap.add_argument("--clip", action="append", metavar="PHOTO,SEED,MOTION",
                    help="this clip instead of the comparison's (repeatable), e.g. Garden,21,fast")
    ap.add_argument("--mode", default="one", choices=sorted(m for m in eq.MODES if m != "crf"),
                    help="a tavp6enc rate mode or preset of the quality comparison (default one)")
    ap.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)),
                    help="processor the encoder is pinned to (default the last one, %(default)s)")
    ap.add_argument("--build", default=os.path.join(eq.ROOT, "build", "encoder-quality"))
    ap.add_argument("--tavp6enc", help="this tavp6enc instead of the one built from the tree")
    ap.add_argument("--tavp6dec", help="this tavp6dec instead of the one built from the tree")
    a = ap.parse_args()
    rates = [int(r) for r in a.rates.split(",")]
    eq.ensure_packages()
    if a.tavp6enc and a.tavp6dec:
        encoder, decoder = a.tavp6enc, a.tavp6dec
    else:
        _, decoder, encoder = eq.build_tools(a.build)
        encoder, decoder = a.tavp6enc or encoder, a.tavp6dec or decoder
    if encoder is None:
        sys.exit("tavp6enc is not built")
    clip_dir = os.path.join(a.build, "clips")
    os.makedirs(clip_dir, exist_ok=True)
    fps = 30
    head = ["clip", "target", "kbit/s", "error", "keys", "inter/buf", "q", "step"]
    rows, errors = [head], []
    clips = [eq.parse_clip(c, "640x480") for c in a.clip] if a.clip else eq.CLIPS[:a.clips]
    for photo, seed, motion, size in clips:
        name, clip = eq.make_clip(clip_dir, photo, seed, motion, size, a.frames)
        work = os.path.join(a.build, "rate-runs", name)
        os.makedirs(work, exist_ok=True)
        for rate in rates:
            out, decoded, _, note = eq.encode_tavp6(encoder, decoder, a.mode, clip, rate, None, work, a.cpu,
                                                    a.frames, "tavp6-" + a.mode)
            # (only the packets are read from here on: the decoded and recon pictures, tens of
            # megabytes a run, go once the round trip is checked)
            for picture in (decoded, decoded[:-len(".y4m")] + "-recon.y4m"):
                os.remove(picture)
            frames = ivf_frames(out)
            kbps = sum(size for size, _, _ in frames) * 8 / (a.frames / fps) / 1000
            errors.append(kbps / rate - 1)
            inter = [(size, q) for size, key, q in frames if not key]
            keys = [q for _, key, q in frames if key]
            largest = max((size for size, _ in inter), default=0) * 8 / (rate * 1000)
            every = [q for _, _, q in frames]
            steps = [abs(b[1] - a_[1]) for a_, b in zip(inter, inter[1:])]
            step = f"{max(steps)}/{sum(steps) / len(steps):.2f}" if steps else "-"
            q_range = f"{min(every)}-{max(every)}/{min(keys)}-{max(keys)}"
            error = f"{100 * errors[-1]:+.1f}%" + (f" ({note})" if note else "")
            rows.append([name, rate, f"{kbps:.0f}", error, len(keys), f"{largest:.2f}", q_range, step])
            print(f"{name} {rate} kbit/s done", file=sys.stderr)
    widths = [max(len(str(row[i])) for row in rows) for i in range(len(head))]
    for row in rows:
        print("  ".join(str(cell).rjust(width) for cell, width in zip(row, widths)))
    deviations = [abs(e) for e in errors]
    print(f"bitrate off target: {100 * sum(deviations) / len(deviations):.1f}% on average, "
          f"{100 * max(deviations):.1f}% at most; {sum(d > 0.05 for d in deviations)} of {len(deviations)} "
          f"beyond 5%")
    return 0


if __name__ == "__main__":
    sys.exit(main())
