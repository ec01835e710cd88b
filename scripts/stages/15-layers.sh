# SPDX-License-Identifier: BSD-2-Clause
# The layers of src/ are kept apart by the build: a source of each library,
# compiled with exactly the command the build uses, fails when it includes a
# header of a layer above it (or the encoder one of the decoder, and the
# decoder one of the encoder), and compiles when it includes one of its own
# or lower layers. Also: every source file of src/ belongs to the library of
# its folder.
set -euo pipefail
root=$TAVP6_ROOT
build=${TAVP6_BUILD_ROOT:-$root/build}/release
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json: build the release tree first"; exit 1; }
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
python3 - "$root" "$build/compile_commands.json" "$probe_dir" <<'PY'
import json, os, shlex, subprocess, sys
root, commands_path, probe_dir = sys.argv[1:4]
layers = {"common": ["common"], "dsp": ["common", "dsp"], "core": ["common", "dsp", "core"],
          "decoder": ["common", "dsp", "core", "decoder"], "encoder": ["common", "dsp", "core", "encoder"]}
# A header of each folder to include.
header = {"common": "common/common.h", "dsp": "dsp/kernels.h", "core": "core/records.h",
          "decoder": "decoder/context.h", "encoder": "encoder/encoder_context.h"}
entries = json.load(open(commands_path))
# The command of each source as its own library compiles it (copies of the
# library built for tests are compiled otherwise).
by_file = {}
for e in entries:
    layer = os.path.basename(os.path.dirname(os.path.realpath(os.path.join(e["directory"], e["file"]))))
    if ("tavp6_%s.dir" % layer) in e["command"]:
        by_file[os.path.realpath(os.path.join(e["directory"], e["file"]))] = e
failures = 0
for layer, allowed in layers.items():
    folder = os.path.join(root, "src", layer)
    sources = sorted(f for f in os.listdir(folder) if f.endswith(".cpp"))
    # Every source of the folder is compiled as part of its own library.
    for f in sources:
        e = by_file.get(os.path.realpath(os.path.join(folder, f)))
        if e is None or ("layer_views/%s " % layer) not in e["command"] + " ":
            print("src/%s/%s is not compiled in the %s library with its view" % (layer, f, layer)); failures += 1
    e = by_file[os.path.realpath(os.path.join(folder, sources[0]))]
    argv = shlex.split(e["command"])
    source_index = argv.index(e["file"]) if e["file"] in argv else len(argv) - 1
    for target, path in header.items():
        probe = os.path.join(probe_dir, "probe_%s_%s.cpp" % (layer, target))
        with open(probe, "w") as out:
            out.write('#include "%s"\n#include "%s"\n' % (path, os.path.join(folder, sources[0])))
        cmd = list(argv)
        cmd[source_index] = probe
        if "-o" in cmd:
            cmd[cmd.index("-o") + 1] = probe + ".o"
        cmd.append("-fsyntax-only")
        result = subprocess.run(cmd, cwd=e["directory"], capture_output=True, text=True)
        compiled = result.returncode == 0
        expected = target in allowed
        verdict = "compiles" if compiled else "refused"
        print("  %-8s includes %-28s %s" % (layer, path, verdict))
        if compiled != expected:
            print("    expected it to be %s\n%s" % ("compiled" if expected else "refused", result.stderr[-2000:]))
            failures += 1
        elif not compiled and "No such file" not in result.stderr:
            print("    refused for another reason:\n" + result.stderr[-2000:]); failures += 1
sys.exit(1 if failures else 0)
PY
