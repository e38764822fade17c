#!/usr/bin/env bash
# The spreadsheet readers under AddressSanitizer and UndefinedBehaviorSanitizer, built with
# clang in build-sanitize/ apart from the program: their tests, and a short fuzz run of each
# fuzz target over the fixtures.
#
#   scripts/sheet-sanitize.sh               build, run the tests and the short fuzz runs
#   scripts/sheet-sanitize.sh --fuzz SECS   build, then fuzz each target SECS seconds; an
#                                           input that fails is left in build-sanitize/ as
#                                           crash-*, timeout-* or oom-*: keep it as a fixture
#                                           (tests/fixtures/hostile/fuzz-<what>.<ext>)
# Exits 77 (a skipped test) when clang is not installed.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang++ >/dev/null; then
  echo "clang++ is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
  -DORDERTOOL_SHEET_ONLY=ON -DORDERTOOL_SANITIZE=ON -DORDERTOOL_SHEET_FUZZ=ON >/dev/null
cmake --build build-sanitize -j "$(nproc)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen
if [ "${1:-}" = "--fuzz" ]; then
  seconds="${2:-600}"
  cd build-sanitize
  ./fuzz_sheet_file -timeout=2 -rss_limit_mb=512 -max_total_time="$seconds" \
    fuzz-corpus/fuzz_sheet_file ../tests/fixtures/hostile ../tests/fixtures/sheets || true
  ./fuzz_sheet_xml -timeout=2 -rss_limit_mb=512 -max_total_time="$seconds" \
    fuzz-corpus/fuzz_sheet_xml ../tests/fuzz/xml-seeds || true
  ls crash-* timeout-* oom-* leak-* 2>/dev/null && exit 1
  echo "no failing input found"
  exit 0
fi
ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"
