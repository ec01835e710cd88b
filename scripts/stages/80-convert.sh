# SPDX-License-Identifier: BSD-2-Clause
# The README's recipe for converting an old file: a VP6 FLV with PCM sound
# (made here) through tavp6dec to y4m and WAV, then vpxenc (VP9), opusenc
# and mkvmerge to a WebM, whose tracks and duration mkvmerge -J checks.
# Installs vpx-tools, opus-tools, mkvtoolnix and jq (as root) when missing:
# none depends on a multimedia framework.
set -euo pipefail
root=$TAVP6_ROOT
build=${TAVP6_BUILD_ROOT:-$root/build}/release
missing=()
for package in vpx-tools opus-tools mkvtoolnix jq; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "missing packages: ${missing[*]} (sudo apt-get install ${missing[*]})"; exit 1
  fi
fi
ninja -C "$build" tavp6dec tavp6_make_sound_sample >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
seconds=3
"$build/tests/support/tools/tavp6_make_sound_sample" in.flv "$seconds" >/dev/null
"$build/tools/tavp6dec" -q in.flv -o video.y4m --audio sound.wav
vpxenc --codec=vp9 --good --cpu-used=8 --passes=1 --target-bitrate=200 -q -o video.webm video.y4m
opusenc --quiet sound.wav sound.opus
mkvmerge -q -o out.webm --webm video.webm sound.opus
mkvmerge -J out.webm >out.json
tracks=$(jq -r '[.tracks[] | .type + ":" + .codec] | join(" ")' out.json)
[ "$tracks" = "video:VP9 audio:Opus" ] || { echo "tracks of out.webm: $tracks"; exit 1; }
duration=$(jq -r '.container.properties.duration' out.json)
# Within 50 ms of the seconds made (Opus and the last frame round a little).
difference=$((duration - seconds * 1000000000))
[ "${difference#-}" -le 50000000 ] || { echo "out.webm lasts $duration ns, not $seconds s"; exit 1; }
echo "converted: $tracks, $duration ns"
