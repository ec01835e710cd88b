# SPDX-License-Identifier: BSD-2-Clause
# Runs the README's examples of the tools as written: every indented command
# line of "Using tavp6dec", "Converting old files" and "Using tavp6enc", in
# order, in one scratch folder that holds samples/ (so a later line uses what
# an earlier one wrote), with the release build's tools on PATH. vpxenc,
# opusenc and mkvmerge come from stage 80, which installs them.
set -euo pipefail
root=$TAVP6_ROOT
build=${TAVP6_BUILD_ROOT:-$root/build}/release
ninja -C "$build" tavp6dec tavp6enc_tool >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$root/samples" "$work/samples"
export PATH="$build/tools:$PATH"
# The example lines: four spaces, then a command; a line of only a comment
# continues the one before it.
mapfile -t lines < <(awk '
  /^## / { inside = ($0 == "## Using tavp6dec" || $0 == "## Converting old files" || $0 == "## Using tavp6enc") }
  inside && /^    [^ #]/ { sub(/^    /, ""); print }
' "$root/README.md")
[ ${#lines[@]} -ge 20 ] || { echo "only ${#lines[@]} example lines found in README.md"; exit 1; }
cd "$work"
for line in "${lines[@]}"; do
  command=${line%% *}
  [ "$command" = mkdir ] && command=$(awk '{print $5}' <<<"$line")
  command -v "$command" >/dev/null || { echo "README example needs $command: $line"; exit 1; }
  if ! bash -euo pipefail -c "$line" >"$work/out.log" 2>&1; then
    echo "README example failed: $line"
    cat "$work/out.log"
    exit 1
  fi
done
echo "README: ${#lines[@]} examples ran"
