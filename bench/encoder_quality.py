#!/usr/bin/python3
# SPDX-License-Identifier: BSD-2-Clause
"""The encoder comparison: tavp6enc against libvpx's VP8 encoder, side by side in one run.

Makes natural clips with ../shared/clips/make_clip.py (photographs under a moving camera with
moving objects), encodes each at every target bitrate with both encoders (one after the other,
pinned to one processor), decodes them (vpxdec, tavp6dec) and measures the decoded clips against
their source with one tool for both, bench/y4m_compare.cpp:

  PSNR-Y, PSNR-YUV  from the squared error summed over the whole clip (all three planes together
                    for PSNR-YUV), capped at 100 dB
  SSIM              luma, 11x11 Gaussian window (sigma 1.5) at every position where it fits,
                    averaged over each picture and then over the frames
  kbit/s            the compressed frames' bytes (without the container) over the clip's duration
  fps               frames encoded per second of the encoder's processor time (user + system)
  BD-rate           Bjontegaard rate difference of tavp6 against VP8 in PSNR-Y: a cubic polynomial
                    of log(bitrate) fitted against PSNR-Y for each encoder, the mean gap over the
                    PSNR range both cover; negative means tavp6 needs fewer bits

VP8 is encoded with: vpxenc --codec=vp8 --good --cpu-used=0 --threads=1 --passes=1 --end-usage=vbr
--target-bitrate=R --limit=N; tavp6 with: tavp6enc [--preset NAME] --bitrate R --limit N --threads 1
--recon RECON.y4m -q -o OUT.ivf IN, decoded with tavp6dec -q -i OUT.ivf -o OUT.y4m; its decoded output must equal RECON.y4m frame for frame (the table says "recon differs" otherwise).
Until tavp6enc is built the tavp6 columns read "not built".

Installs (as root) what it needs from Debian: python3-numpy python3-pil plasma-workspace-wallpapers
mate-backgrounds vpx-tools. Builds the project's tools into build/encoder-quality/.
"""
import argparse
import hashlib
import math
import os
import resource
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MAKE_CLIP = os.path.join(ROOT, "..", "shared", "clips", "make_clip.py")
PACKAGES = ["python3-numpy", "python3-pil", "plasma-workspace-wallpapers", "mate-backgrounds", "vpx-tools"]
# (photograph, seed, motion): several photographs, seeds and motions.
CLIPS = [("Path", 1, "medium"), ("Kite", 7, "fast"), ("ColorfulCups", 3, "slow"), ("Storm", 11, "medium"),
         ("LadyBird", 5, "fast"), ("BytheWater", 2, "slow")]
RATES = [300, 600, 1200, 2400]


def ensure_packages():
    missing = [p for p in PACKAGES
               if subprocess.run(["dpkg", "-s", p], capture_output=True).returncode != 0]
    if not missing:
        return
    if os.geteuid() != 0 or not shutil.which("apt-get"):
        sys.exit(f"missing packages: {' '.join(missing)}\ninstall them with: sudo apt-get install {' '.join(missing)}")
    print(f"installing: {' '.join(missing)}", file=sys.stderr)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "update", "-qq"], env=env, stdout=subprocess.DEVNULL, check=True)
    subprocess.run(["apt-get", "install", "-y", "-qq", "-o", "DPkg::Lock::Timeout=300"] + missing, env=env,
                   stdout=subprocess.DEVNULL, check=True)


def build_tools(build):
    """Builds the metrics tool, tavp6dec and (when the tree has it) tavp6enc; returns their paths."""
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DTAVP6_BUILD_BENCH=ON", "-DTAVP6_BUILD_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["ninja", "-C", build, "tavp6_y4m_compare", "tavp6dec"], check=True, stdout=subprocess.DEVNULL)
    targets = subprocess.run(["ninja", "-C", build, "-t", "targets", "all"], capture_output=True, text=True).stdout
    # The tool is built by its path: the target named tavp6enc is the library.
    have_encoder = any(line.split(":")[0] == "tools/tavp6enc" for line in targets.splitlines())
    if have_encoder:
        subprocess.run(["ninja", "-C", build, "tools/tavp6enc"], check=True, stdout=subprocess.DEVNULL)

    def find(name):
        for directory, _, files in os.walk(build):
            if name in files and os.access(os.path.join(directory, name), os.X_OK):
                return os.path.join(directory, name)
        return None
    return find("tavp6_y4m_compare"), find("tavp6dec"), find("tavp6enc") if have_encoder else None


def make_clip(directory, photo, seed, motion, frames):
    name = f"{photo}-{seed}-{motion}"
    path = os.path.join(directory, f"{name}-{frames}.y4m")
    if not os.path.exists(path):
        subprocess.run(["/usr/bin/python3", MAKE_CLIP, path + ".part", "--photo", photo, "--seed", str(seed),
                        "--motion", motion, "--frames", str(frames), "--size", "640x480", "--fps", "30"],
                       check=True)
        os.replace(path + ".part", path)
    return name, path


def run_timed(command, cpu):
    """Runs the command pinned to one processor; returns its processor time in seconds."""
    if cpu is not None and shutil.which("taskset"):
        command = ["taskset", "-c", str(cpu)] + command
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)}: exit {result.returncode}\n{result.stderr.strip()}")
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def ivf_packets(path):
    """The compressed frames of an IVF file, in order."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"DKIF":
        raise RuntimeError(f"{path}: not an IVF file")
    at = int.from_bytes(data[6:8], "little")
    packets = []
    while at + 12 <= len(data):
        size = int.from_bytes(data[at:at + 4], "little")
        packets.append(data[at + 12:at + 12 + size])
        at += 12 + size
    return packets


def ivf_payload_bytes(path):
    """Bytes of the compressed frames of an IVF file, and their number."""
    packets = ivf_packets(path)
    return sum(map(len, packets)), len(packets)


def measure(compare, source, decoded):
    out = subprocess.run([compare, source, decoded], capture_output=True, text=True)
    if out.returncode != 0:
        raise RuntimeError(f"comparing {decoded}: {out.stderr.strip()}")
    fields = out.stdout.split()
    return {fields[i]: float(fields[i + 1]) for i in range(0, len(fields), 2)}


def samples_of(path):
    """The frame data of a y4m file: everything after its stream header."""
    with open(path, "rb") as f:
        data = f.read()
    return hashlib.sha256(data[data.index(b"\n") + 1:]).hexdigest()


def encode_vp8(clip, rate, work, cpu, frames):
    out = os.path.join(work, f"vp8-{rate}.ivf")
    seconds = run_timed(["vpxenc", "--codec=vp8", "--good", "--cpu-used=0", "--threads=1", "--passes=1",
                         "--end-usage=vbr", f"--target-bitrate={rate}", f"--limit={frames}", "--ivf", "-q",
                         "-o", out, clip], cpu)
    decoded = os.path.join(work, f"vp8-{rate}.y4m")
    subprocess.run(["vpxdec", "-o", decoded, out], check=True, stdout=subprocess.DEVNULL)
    return out, decoded, seconds, None


def encode_tavp6(encoder, decoder, preset, clip, rate, work, cpu, frames, label="tavp6"):
    tag = f"{label}-{preset or 'default'}-{rate}"
    out = os.path.join(work, f"{tag}.ivf")
    recon = os.path.join(work, f"{tag}-recon.y4m")
    command = [encoder, "--bitrate", str(rate), "--limit", str(frames), "--threads", "1", "--recon", recon, "-q",
               "-o", out, clip]
    if preset:
        command[1:1] = ["--preset", preset]
    seconds = run_timed(command, cpu)
    decoded = os.path.join(work, f"{tag}.y4m")
    subprocess.run([decoder, "-q", "-i", out, "-o", decoded], check=True, stdout=subprocess.DEVNULL)
    note = None if samples_of(recon) == samples_of(decoded) else "recon differs"
    return out, decoded, seconds, note


def result_of(compare, clip, frames, fps, encoded):
    out, decoded, seconds, note = encoded
    payload, coded = ivf_payload_bytes(out)
    quality = measure(compare, clip, decoded)
    return dict(kbps=payload * 8 / (coded / fps) / 1000, psnr_y=quality["psnr-y"], psnr_all=quality["psnr-all"],
                ssim=quality["ssim-y"], fps=frames / seconds if seconds > 0 else float("inf"), note=note)


def bd_rate(reference, tested):
    """Bjontegaard rate difference in percent of `tested` against `reference`, each a list of
    (kbit/s, PSNR) points: cubic polynomials of log-rate in PSNR, integrated over the common range."""
    import numpy as np
    if len(reference) < 4 or len(tested) < 4:
        return "fewer than four rates"
    ra, pa = np.log([r for r, _ in reference]), np.array([p for _, p in reference])
    rb, pb = np.log([r for r, _ in tested]), np.array([p for _, p in tested])
    low, high = max(pa.min(), pb.min()), min(pa.max(), pb.max())
    if not high > low:
        return "no common PSNR range"
    fa, fb = np.polyint(np.polyfit(pa, ra, 3)), np.polyint(np.polyfit(pb, rb, 3))
    mean_gap = ((np.polyval(fb, high) - np.polyval(fb, low)) - (np.polyval(fa, high) - np.polyval(fa, low))) / \
        (high - low)
    return (math.exp(mean_gap) - 1) * 100


def check_bd_rate():
    # The same curve at 10% more bits everywhere is +10%; against itself 0.
    curve = [(300, 30.1), (600, 32.9), (1200, 35.2), (2400, 37.8)]
    assert abs(bd_rate(curve, curve)) < 1e-9
    assert abs(bd_rate(curve, [(r * 1.1, p) for r, p in curve]) - 10) < 1e-6


def cells(result):
    if result is None:
        return ["not built"] + [""] * 4
    if isinstance(result, str):
        return [result] + [""] * 4
    text = [f"{result['kbps']:.0f}", f"{result['psnr_y']:.2f}", f"{result['psnr_all']:.2f}",
            f"{result['ssim']:.4f}", f"{result['fps']:.1f}"]
    if result["note"]:
        text[-1] += f" ({result['note']})"
    return text


def print_table(rows, names):
    head = ["clip", "target"]
    for name in names:
        head += [f"{name} kbit/s", "PSNR-Y", "PSNR-YUV", "SSIM", "fps"]
    table = [head] + rows
    widths = [max(len(str(row[i])) for row in table) for i in range(len(head))]
    for row in table:
        print("  ".join(str(cell).rjust(width) for cell, width in zip(row, widths)))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--clips", type=int, default=4, help=f"how many of the {len(CLIPS)} clips (default 4)")
    ap.add_argument("--frames", type=int, default=60, help="frames of each clip, 30 a second (default 60)")
    ap.add_argument("--rates", default=",".join(map(str, RATES)), help="target kbit/s (default %(default)s)")
    ap.add_argument("--preset", action="append", help="a tavp6enc preset to compare (repeatable; default: "
                    "the encoder's default)")
    ap.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)),
                    help="processor the encoders are pinned to (default the last one, %(default)s)")
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "encoder-quality"))
    ap.add_argument("--tavp6enc", help="this tavp6enc instead of the one built from the tree")
    ap.add_argument("--tavp6dec", help="this tavp6dec instead of the one built from the tree")
    ap.add_argument("--also", action="append", metavar="LABEL=TAVP6ENC",
                    help="another tavp6enc as its own columns (say, the build before a change; repeatable), "
                         "with its BD-rate against VP8 and the first tavp6 column's against it")
    a = ap.parse_args()
    rates = [int(r) for r in a.rates.split(",")]
    ensure_packages()
    check_bd_rate()
    compare, decoder, encoder = build_tools(a.build)
    encoder, decoder = a.tavp6enc or encoder, a.tavp6dec or decoder
    presets = a.preset or [None]
    names = ["VP8"] + [f"tavp6 {p}" if p else "tavp6" for p in presets]
    # (column, tavp6enc, preset) of every tavp6 column
    columns = [(name, encoder, preset) for name, preset in zip(names[1:], presets)]
    for also in a.also or []:
        label, _, path = also.partition("=")
        columns.append((f"tavp6 {label}", path, presets[0]))
        names.append(f"tavp6 {label}")
    clip_dir = os.path.join(a.build, "clips")
    os.makedirs(clip_dir, exist_ok=True)
    fps = 30
    rows, summary = [], []
    speed = {n: [] for n in names[1:]}  # tavp6 fps over VP8 fps, per clip and rate
    off_target = {n: [] for n in names}  # actual over target bitrate - 1, per clip and rate
    for photo, seed, motion in CLIPS[:a.clips]:
        name, clip = make_clip(clip_dir, photo, seed, motion, a.frames)
        work = os.path.join(a.build, "runs", name)
        os.makedirs(work, exist_ok=True)
        points = {n: [] for n in names}
        for rate in rates:
            row = [name, rate]
            # One after the other on the same processor, VP8 first, for every rate.
            vp8 = result_of(compare, clip, a.frames, fps, encode_vp8(clip, rate, work, a.cpu, a.frames))
            points["VP8"].append((vp8["kbps"], vp8["psnr_y"]))
            off_target["VP8"].append(vp8["kbps"] / rate - 1)
            row += cells(vp8)
            for column, column_encoder, preset in columns:
                if column_encoder is None:
                    row += cells(None)
                    continue
                try:
                    tavp6 = result_of(compare, clip, a.frames, fps,
                                      encode_tavp6(column_encoder, decoder, preset, clip, rate, work, a.cpu,
                                                   a.frames, column.replace(" ", "-")))
                except RuntimeError as failure:
                    print(failure, file=sys.stderr)
                    row += cells("failed")
                    continue
                points[column].append((tavp6["kbps"], tavp6["psnr_y"]))
                speed[column].append(tavp6["fps"] / vp8["fps"])
                off_target[column].append(tavp6["kbps"] / rate - 1)
                row += cells(tavp6)
            rows.append(row)
            print(f"{name} {rate} kbit/s done", file=sys.stderr)
        for column in names[1:]:
            summary.append((name, column, bd_rate(points["VP8"], points[column]) if encoder else "not built"))
        for column in names[len(presets) + 1:]:
            summary.append((name, f"{names[1]} against {column}", bd_rate(points[column], points[names[1]])))
    print()
    print_table(rows, names)
    print()
    print("BD-rate (PSNR-Y) against VP8 (and of the first tavp6 column against the --also ones), per clip:")
    for name, column, gap in summary:
        print(f"  {name}: {column} " + (f"{gap:+.2f}%" if isinstance(gap, float) else gap))
    for column in names[1:] + [f"{names[1]} against {c}" for c in names[len(presets) + 1:]]:
        gaps = [gap for _, c, gap in summary if c == column and isinstance(gap, float)]
        if gaps:
            print(f"  mean over {len(gaps)} clips: {column} {sum(gaps) / len(gaps):+.2f}%")
    for column in names:
        if off_target[column]:
            deviations = [abs(d) for d in off_target[column]]
            print(f"bitrate off target, {column}: {100 * sum(deviations) / len(deviations):.1f}% on average, "
                  f"{100 * max(deviations):.1f}% at most")
    for column in names[1:]:
        if speed[column]:
            ratio = math.exp(sum(map(math.log, speed[column])) / len(speed[column]))
            print(f"encode speed, {column} / VP8 (geometric mean over {len(speed[column])} runs): {ratio:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
