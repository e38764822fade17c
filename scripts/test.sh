#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless; then the Windows build and
# its tests under wine (scripts/windows.sh) when a Qt for Windows is at hand.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 300
if [ -n "${ORDERTOOL_QT_WINDOWS:-}" ]; then
  start=$(date +%s)
  scripts/windows.sh
  echo "Windows part: $(( $(date +%s) - start )) s"
else
  echo "Windows part skipped: no Qt for Windows at hand (ORDERTOOL_QT_WINDOWS names none)"
fi
