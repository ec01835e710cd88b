# SPDX-License-Identifier: BSD-2-Clause
"""The README's Python example runs on samples/sample.flv as it stands."""

import os
import re
import subprocess
import sys

import tavp6
from conftest import ROOT, SAMPLE


def test_the_readme_example(tmp_path):
    readme = (ROOT / "README.md").read_text()
    section = readme.split("\n## Python\n", 1)[1]
    example = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    assert len(example.strip().split("\n")) <= 10
    (tmp_path / "samples").mkdir()
    (tmp_path / "samples" / "sample.flv").symlink_to(SAMPLE)
    package = os.path.dirname(os.path.dirname(tavp6.__file__))
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join([package, os.environ.get("PYTHONPATH", "")]))
    result = subprocess.run([sys.executable, "-c", example], cwd=tmp_path, env=environment, check=True,
                            capture_output=True, text=True)
    with tavp6.open(SAMPLE) as reader:
        keyframes = [frame.index for frame in reader if frame.keyframe]
    assert sorted(path.name for path in tmp_path.glob("key*.png")) == [f"key{i:05d}.png" for i in keyframes]
    assert result.stdout.startswith("12 frames, mean luma ")
