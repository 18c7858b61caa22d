#!/bin/sh
# "Get from QRZ" and the call search on the built program against the local QRZ fake, through
# its page in the system's Chromium (desktop/ui/bench/runQrzBench.ts, which needs the front end's
# npm packages). Arguments as there: records=10000 searches=5.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root/desktop/ui"
exec sh "$root/scripts/with-pulseaudio.sh" sh "$root/scripts/with-keyring.sh" \
  npx vite-node bench/runQrzBench.ts -- "$@"
