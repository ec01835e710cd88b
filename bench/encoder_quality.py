#!/usr/bin/python3
# SPDX-License-Identifier: BSD-2-Clause
"""The encoder comparison: tavp6enc's rate modes against libvpx's VP8 encoder, side by side in one run.

Makes natural clips with ../shared/clips/make_clip.py (photographs under a moving camera with
moving objects), encodes each at every target bitrate with VP8 (at each --vp8 setting) and with
tavp6enc in each --mode (one after the other, pinned to one processor), decodes them (vpxdec,
tavp6dec) and measures the decoded clips against their source with one tool for both,
bench/y4m_compare.cpp:

  PSNR-Y            from the squared error summed over the whole clip, capped at 100 dB
  SSIM              luma, 11x11 Gaussian window (sigma 1.5) at every position where it fits,
                    averaged over each picture and then over the frames
  kbit/s            the compressed frames' bytes (without the container) over the clip's duration
  fps               frames encoded per second of the encoder's processor time (user + system;
                    two passes count both)
  BD-rate           Bjontegaard rate difference in PSNR-Y of each tavp6 mode against each VP8
                    setting: a cubic polynomial of log(bitrate) fitted against PSNR-Y for each
                    encoder, the mean gap over the PSNR range both cover; negative means tavp6
                    needs fewer bits
  rate error        actual kbit/s over the target, less 1 (not for crf, which has no target)

A picture tavp6 dropped (below the rate the coarsest quantiser keeps, or where the buffer cannot
take it) is measured as a player shows it: the picture before it again (the IVF frame numbers
place the frames; tavp6enc's --recon shows the same).

VP8 (--vp8 CPU:PASSES, default 0:1, 0:2 and 4:1): vpxenc --codec=vp8 --good --cpu-used=CPU --threads=1
--passes=PASSES --end-usage=vbr --target-bitrate=R --limit=N (Debian's vpxenc codes VP8 in one pass
unless told two: 0:1 is `vpxenc --codec=vp8 --good --cpu-used=0 --threads=1` as it stands, 0:2 the
same with two passes, 4:1 the peer of the fast preset in speed).
tavp6 (--mode, default one, two, fast, buffered, crf):
  one       tavp6enc --bitrate R                      (one pass, the default preset: lag 16)
  two       tavp6enc --passes 2 --bitrate R           (two passes in one run)
  fast      tavp6enc --preset fast --bitrate R        (one pass)
  fastest   tavp6enc --preset fastest --bitrate R     (one pass)
  buffered  tavp6enc --bitrate R --buf-size 1000 --buf-initial 750 (a constant bitrate: the
            table's last columns say whether the buffer, simulated from the packets, ever
            underflowed)
  crf       tavp6enc --crf N for each of --crf-levels (one per target, finest first)
each with --limit N --threads 1 --recon RECON.y4m -q -o OUT.ivf IN, decoded with tavp6dec -q -i OUT.ivf -o
OUT.y4m; the decoded output must equal RECON.y4m frame for frame (the table says "recon differs"
otherwise).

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

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The clip maker beside the checkout (or beside the folder of its worktrees).
MAKE_CLIP = next((p for p in (os.path.join(ROOT, *[".."] * up, "shared", "clips", "make_clip.py") for up in (1, 2))
                  if os.path.exists(p)), os.path.join(ROOT, "..", "shared", "clips", "make_clip.py"))
PACKAGES = ["python3-numpy", "python3-pil", "plasma-workspace-wallpapers", "mate-backgrounds", "vpx-tools"]
# (photograph, seed, motion, size): several photographs, seeds, motions and sizes.
CLIPS = [("Path", 1, "medium", "640x480"), ("Kite", 7, "fast", "640x480"), ("ColorfulCups", 3, "slow", "640x480"),
         ("Storm", 11, "medium", "640x480"), ("LadyBird", 5, "fast", "640x480"),
         ("BytheWater", 2, "slow", "640x480")]
RATES = [300, 600, 1200, 2400]
MODES = {
    "one": ["--bitrate", "{rate}"],
    "two": ["--passes", "2", "--bitrate", "{rate}"],
    "fast": ["--preset", "fast", "--bitrate", "{rate}"],
    "fastest": ["--preset", "fastest", "--bitrate", "{rate}"],
    "buffered": ["--bitrate", "{rate}", "--buf-size", "1000", "--buf-initial", "750"],
    "crf": ["--crf", "{level}"],
}
BUFFER_MS, BUFFER_INITIAL_MS = 1000, 750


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


def parse_clip(text, size):
    parts = text.split(",")
    if len(parts) not in (3, 4):
        raise argparse.ArgumentTypeError(f"--clip wants PHOTO,SEED,MOTION[,WxH], not '{text}'")
    return parts[0], int(parts[1]), parts[2], parts[3] if len(parts) == 4 else size


def make_clip(directory, photo, seed, motion, size, frames):
    name = f"{photo}-{seed}-{motion}-{size}"
    path = os.path.join(directory, f"{name}-{frames}.y4m")
    if not os.path.exists(path):
        subprocess.run(["/usr/bin/python3", MAKE_CLIP, path + ".part", "--photo", photo, "--seed", str(seed),
                        "--motion", motion, "--frames", str(frames), "--size", size, "--fps", "30"],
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


def ivf_frames(path):
    """The (frame number, bytes) of the compressed frames of an IVF file, in order."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"DKIF":
        raise RuntimeError(f"{path}: not an IVF file")
    at = int.from_bytes(data[6:8], "little")
    frames = []
    while at + 12 <= len(data):
        size = int.from_bytes(data[at:at + 4], "little")
        frames.append((int.from_bytes(data[at + 4:at + 12], "little"), data[at + 12:at + 12 + size]))
        at += 12 + size
    return frames


def fill_dropped(decoded, frames, count):
    """Rewrites the decoded y4m with a picture for every frame number up to count: a dropped one
    the picture before it, as a player shows it."""
    numbers = [number for number, _ in frames]
    if numbers == list(range(count)):
        return
    with open(decoded, "rb") as f:
        data = f.read()
    header_end = data.index(b"\n") + 1
    fields = data[:header_end].split()
    width = int(next(x for x in fields if x.startswith(b"W"))[1:])
    height = int(next(x for x in fields if x.startswith(b"H"))[1:])
    size = width * height + 2 * ((width + 1) // 2) * ((height + 1) // 2)
    pictures = []
    at = header_end
    while at < len(data):
        start = data.index(b"\n", at) + 1
        pictures.append(data[start:start + size])
        at = start + size
    if len(pictures) != len(numbers):
        return
    out = [data[:header_end]]
    k = 0
    for n in range(count):
        while k + 1 < len(numbers) and numbers[k + 1] <= n:
            k += 1
        out.append(b"FRAME\n" + pictures[k])
    with open(decoded, "wb") as f:
        f.write(b"".join(out))


def buffer_underflows(frames, rate, fps, count):
    """Frames that took more than the leaky bucket of BUFFER_MS at `rate` held when due."""
    fill = rate * 1000.0
    size = fill * BUFFER_MS / 1000.0
    level = fill * BUFFER_INITIAL_MS / 1000.0
    by_number = {number: len(data) * 8 for number, data in frames}
    under = 0
    for n in range(count):
        bits = by_number.get(n, 0)
        under += bits > level
        level = min(level - bits + fill / fps, size)
    return under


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


def encode_vp8(setting, clip, rate, work, cpu, frames):
    cpu_used, passes = setting
    out = os.path.join(work, f"vp8-{cpu_used}-{passes}-{rate}.ivf")
    seconds = run_timed(["vpxenc", "--codec=vp8", "--good", f"--cpu-used={cpu_used}", "--threads=1",
                         f"--passes={passes}", "--end-usage=vbr", f"--target-bitrate={rate}", f"--limit={frames}",
                         "--ivf", "-q", "-o", out, clip], cpu)
    decoded = os.path.join(work, f"vp8-{cpu_used}-{passes}-{rate}.y4m")
    subprocess.run(["vpxdec", "-o", decoded, out], check=True, stdout=subprocess.DEVNULL)
    return out, decoded, seconds, None


def encode_tavp6(encoder, decoder, mode, clip, rate, level, work, cpu, frames, label):
    tag = f"{label}-{rate if level is None else 'crf' + str(level)}"
    out = os.path.join(work, f"{tag}.ivf")
    recon = os.path.join(work, f"{tag}-recon.y4m")
    arguments = [a.format(rate=rate, level=level) for a in MODES[mode]]
    command = [encoder] + arguments + ["--limit", str(frames), "--threads", "1", "--recon", recon, "-q", "-o", out,
                                       clip]
    seconds = run_timed(command, cpu)
    decoded = os.path.join(work, f"{tag}.y4m")
    subprocess.run([decoder, "-q", "-i", out, "-o", decoded], check=True, stdout=subprocess.DEVNULL)
    fill_dropped(decoded, ivf_frames(out), frames)
    note = None if samples_of(recon) == samples_of(decoded) else "recon differs"
    return out, decoded, seconds, note


def result_of(compare, clip, frames, fps, encoded):
    out, decoded, seconds, note = encoded
    coded = ivf_frames(out)
    payload = sum(len(data) for _, data in coded)
    quality = measure(compare, clip, decoded)
    return dict(kbps=payload * 8 / (frames / fps) / 1000, psnr_y=quality["psnr-y"], ssim=quality["ssim-y"],
                fps=frames / seconds if seconds > 0 else float("inf"), note=note, packets=coded,
                dropped=frames - len(coded))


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


def cells(result, buffered=False):
    width = 5 if buffered else 4
    if result is None:
        return ["not built"] + [""] * (width - 1)
    if isinstance(result, str):
        return [result] + [""] * (width - 1)
    text = [f"{result['kbps']:.0f}", f"{result['psnr_y']:.2f}", f"{result['ssim']:.4f}", f"{result['fps']:.1f}"]
    if result["dropped"]:
        text[0] += f" ({result['dropped']} dropped)"
    if result["note"]:
        text[-1] += f" ({result['note']})"
    if buffered:
        text.append("underflow" if result.get("underflows") else "ok")
    return text


def print_table(rows, head):
    table = [head] + rows
    widths = [max(len(str(row[i])) for row in table) for i in range(len(head))]
    for row in table:
        print("  ".join(str(cell).rjust(width) for cell, width in zip(row, widths)))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--clips", type=int, default=4, help=f"how many of the {len(CLIPS)} clips (default 4)")
    ap.add_argument("--clip", action="append", metavar="PHOTO,SEED,MOTION[,WxH]",
                    help="a clip of its own instead (repeatable; make_clip.py --list shows the photographs)")
    ap.add_argument("--size", default="640x480", help="the size of --clip clips that give none (default 640x480)")
    ap.add_argument("--frames", type=int, default=60, help="frames of each clip, 30 a second (default 60)")
    ap.add_argument("--rates", default=",".join(map(str, RATES)), help="target kbit/s (default %(default)s)")
    ap.add_argument("--mode", action="append", choices=sorted(MODES),
                    help="a tavp6enc rate mode or preset to compare (repeatable; default one, two, fast, "
                         "buffered, crf)")
    ap.add_argument("--crf-levels", default="40,32,24,16",
                    help="the --crf levels of the crf mode, one per rate (default %(default)s)")
    ap.add_argument("--vp8", action="append", metavar="CPU:PASSES",
                    help="a VP8 setting to compare with (repeatable; default 0:1, 0:2 and 4:1)")
    ap.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)),
                    help="processor the encoders are pinned to (default the last one, %(default)s)")
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "encoder-quality"))
    ap.add_argument("--tavp6enc", help="this tavp6enc instead of the one built from the tree")
    ap.add_argument("--tavp6dec", help="this tavp6dec instead of the one built from the tree")
    ap.add_argument("--also", action="append", metavar="LABEL=TAVP6ENC",
                    help="another tavp6enc in the first mode as its own columns (say, the build before a "
                         "change; repeatable), with the BD-rate of the first tavp6 column against it")
    a = ap.parse_args()
    rates = [int(r) for r in a.rates.split(",")]
    levels = [int(n) for n in a.crf_levels.split(",")]
    modes = a.mode or ["one", "two", "fast", "buffered", "crf"]
    vp8 = [tuple(int(x) for x in s.split(":")) for s in (a.vp8 or ["0:1", "0:2", "4:1"])]
    clips = [parse_clip(c, a.size) for c in a.clip] if a.clip else CLIPS[:a.clips]
    ensure_packages()
    check_bd_rate()
    compare, decoder, encoder = build_tools(a.build)
    encoder, decoder = a.tavp6enc or encoder, a.tavp6dec or decoder
    references = [f"VP8 {c}/{p}" for c, p in vp8]
    rated = [m for m in modes if m != "crf"]
    # (column, tavp6enc, mode) of every tavp6 column with a target
    columns = [(f"tavp6 {m}", encoder, m) for m in rated]
    for also in a.also or []:
        label, _, path = also.partition("=")
        columns.append((f"tavp6 {label}", path, rated[0] if rated else "one"))
    clip_dir = os.path.join(a.build, "clips")
    os.makedirs(clip_dir, exist_ok=True)
    fps = 30
    head = ["clip", "target"]
    for name in references + [c for c, _, _ in columns]:
        head += [f"{name} kbit/s", "PSNR-Y", "SSIM", "fps"] + (["buffer"] if name == "tavp6 buffered" else [])
    rows, crf_rows, summary = [], [], []
    names = references + [c for c, _, _ in columns] + (["tavp6 crf"] if "crf" in modes else [])
    speed = {(n, r): [] for n in names for r in references}  # tavp6 fps over VP8 fps
    off_target = {n: [] for n in references + [c for c, _, _ in columns]}
    for photo, seed, motion, size in clips:
        name, clip = make_clip(clip_dir, photo, seed, motion, size, a.frames)
        work = os.path.join(a.build, "runs", name)
        os.makedirs(work, exist_ok=True)
        points = {n: [] for n in names}
        fps_of = {n: [] for n in names}
        for k, rate in enumerate(rates):
            row = [name, rate]
            # One after the other on the same processor, VP8 first, for every rate.
            for setting, reference in zip(vp8, references):
                result = result_of(compare, clip, a.frames, fps, encode_vp8(setting, clip, rate, work, a.cpu,
                                                                            a.frames))
                points[reference].append((result["kbps"], result["psnr_y"]))
                fps_of[reference].append(result["fps"])
                off_target[reference].append(result["kbps"] / rate - 1)
                row += cells(result)
            for column, column_encoder, mode in columns:
                buffered = mode == "buffered" and column == "tavp6 buffered"
                if column_encoder is None:
                    row += cells(None, buffered)
                    continue
                try:
                    result = result_of(compare, clip, a.frames, fps,
                                       encode_tavp6(column_encoder, decoder, mode, clip, rate, None, work, a.cpu,
                                                    a.frames, column.replace(" ", "-")))
                except RuntimeError as failure:
                    print(failure, file=sys.stderr)
                    row += cells("failed", buffered)
                    continue
                if buffered:
                    result["underflows"] = buffer_underflows(result["packets"], rate, fps, a.frames)
                points[column].append((result["kbps"], result["psnr_y"]))
                fps_of[column].append(result["fps"])
                off_target[column].append(result["kbps"] / rate - 1)
                row += cells(result, buffered)
            rows.append(row)
            if "crf" in modes and encoder and k < len(levels):
                try:
                    result = result_of(compare, clip, a.frames, fps,
                                       encode_tavp6(encoder, decoder, "crf", clip, None, levels[k], work, a.cpu,
                                                    a.frames, "tavp6-crf"))
                    points["tavp6 crf"].append((result["kbps"], result["psnr_y"]))
                    fps_of["tavp6 crf"].append(result["fps"])
                    crf_rows.append([name, levels[k]] + cells(result))
                except RuntimeError as failure:
                    print(failure, file=sys.stderr)
            print(f"{name} {rate} kbit/s done", file=sys.stderr)
        for column in names[len(references):]:
            for reference in references:
                summary.append((name, column, reference, bd_rate(points[reference], points[column])
                                if encoder else "not built"))
                for ours, theirs in zip(fps_of[column], fps_of[reference]):
                    speed[(column, reference)].append(ours / theirs)
        for column, _, _ in columns[len(rated):]:
            summary.append((name, columns[0][0], column, bd_rate(points[column], points[columns[0][0]])))
    print()
    print_table(rows, head)
    if crf_rows:
        print()
        print_table(crf_rows, ["clip", "crf", "kbit/s", "PSNR-Y", "SSIM", "fps"])
    print()
    print("BD-rate (PSNR-Y) of each tavp6 column against each reference, per clip:")
    for name, column, reference, gap in summary:
        print(f"  {name}: {column} against {reference} " + (f"{gap:+.2f}%" if isinstance(gap, float) else gap))
    pairs = sorted({(c, r) for _, c, r, _ in summary}, key=lambda p: (names.index(p[0]) if p[0] in names else 99,
                                                                       p[1]))
    for column, reference in pairs:
        gaps = [gap for _, c, r, gap in summary if c == column and r == reference and isinstance(gap, float)]
        if gaps:
            print(f"  mean over {len(gaps)} clips: {column} against {reference} {sum(gaps) / len(gaps):+.2f}%"
                  f" (worst {max(gaps):+.2f}%)")
    for column, deviations in off_target.items():
        if deviations:
            magnitudes = [abs(d) for d in deviations]
            print(f"bitrate off target, {column}: {100 * sum(magnitudes) / len(magnitudes):.1f}% on average, "
                  f"{100 * max(magnitudes):.1f}% at most")
    for (column, reference), ratios in speed.items():
        if ratios:
            ratio = math.exp(sum(map(math.log, ratios)) / len(ratios))
            print(f"encode speed, {column} / {reference} (geometric mean over {len(ratios)} runs): {ratio:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
