#!/usr/bin/env bash
# The reader's end-to-end test in headless Chromium against a real fablewick-server serving the
# web app (tests/web/e2e.js). Needs the native build (build/: the server, the reader, the sample
# library) and the web build (build-web/site, scripts/web). Called by scripts/test after the web
# build; alone: tests/web/e2e.sh
set -euo pipefail
cd "$(dirname "$0")/../.."

export FW_SITE=${FW_SITE:-$PWD/build-web/site}
export FW_SERVER=${FW_SERVER:-$PWD/build/bin/fablewick-server}
export FW_READER=${FW_READER:-$PWD/build/bin/fablewick}
export FW_CONTENT=${FW_CONTENT:-$PWD/build/content}
export FW_CHROMIUM=${FW_CHROMIUM:-/usr/bin/chromium}
export FW_E2E_OUT=${FW_E2E_OUT:-$PWD/build-logs/web-e2e}

for need in "$FW_SITE/index.html" "$FW_SERVER" "$FW_READER" "$FW_CONTENT/library.json" "$FW_CHROMIUM"; do
  [ -e "$need" ] || { echo "web e2e: $need is missing (scripts/web, then the native build)" >&2; exit 1; }
done
[ -d tests/web/node_modules/puppeteer-core ] ||
  { echo "web e2e: tests/web/node_modules is missing (scripts/setup installs it)" >&2; exit 1; }

# Bounded: it stops by itself whatever the page does.
exec timeout --kill-after=10 900 node tests/web/e2e.js
