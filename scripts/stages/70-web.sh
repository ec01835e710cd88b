# SPDX-License-Identifier: BSD-2-Clause
# The WebAssembly module and the player: builds web/dist (SIMD and without),
# installs the pinned test dependencies (puppeteer-core, which brings no
# browser, and TypeScript), Debian's headless Chromium and lame (the MP3
# encoder for test files with sound) when missing, then compiles a use of
# the declarations (with and without the DOM's types) and runs the kernel
# checker built for WebAssembly SIMD, the module and reader tests in Node,
# the player tests in the browser, and the npm package's test (installed
# from its tarball beside esbuild, pinned in web/test/bundle's lockfile,
# and a bundled page played). Screenshots: build/web-artefacts/.
# The test files are encoded with build/release's tavp6enc.
set -euo pipefail
root=$TAVP6_ROOT
cd "$root"

apt_install() {
  if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
    echo "missing: $*; install them with: sudo apt-get install --no-install-recommends $*" >&2
    return 1
  fi
  echo "installing: $*" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}
command -v node >/dev/null && command -v npm >/dev/null || apt_install nodejs npm
if [ -z "${TAVP6_CHROMIUM:-}" ] && ! command -v chromium-headless-shell >/dev/null &&
    ! command -v chromium >/dev/null; then
  apt_install chromium-headless-shell
fi

command -v lame >/dev/null || apt_install lame
if [ ! -x "${TAVP6_BUILD_ROOT:-$root/build}/release/tools/tavp6enc" ]; then
  echo "missing: build/release/tools/tavp6enc (build build/release first)" >&2
  exit 1
fi

scripts/build-web
node "${TAVP6_BUILD_ROOT:-$root/build}/web-simd/web/tavp6_wasm_checkasm.cjs" | tail -n 1
(cd web && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error >/dev/null)
web/node_modules/.bin/tsc --noEmit --strict --target es2022 --module nodenext --moduleResolution nodenext \
  web/test/types.ts
# The decoder's declarations in a Node project without the DOM's types.
web/node_modules/.bin/tsc -p web/test/tsconfig.node.json
node --test --test-reporter=spec web/test/*.test.mjs
