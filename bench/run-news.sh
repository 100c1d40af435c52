#!/usr/bin/env bash
# News panel benchmark: a feed just under the 4 MiB download cap (one-word
# bullets, and paragraphs) next to an ordinary feed, in one run under Wine.
# Prints the time from the news report to the first finished paint and the time
# of each scroll paint. Usage: bench/run-news.sh [scroll paints]
source "$(dirname "$0")/../scripts/lib/common.sh"
source "$(dirname "$0")/wine_harness.sh"
[ -f "$BUILD_WIN/CMakeCache.txt" ] || configure_win
cmake --build "$BUILD_WIN" -j "$JOBS" --target news_bench >/dev/null
note_wine_harness
trap stop_new_wine_harness EXIT
"$BUILD_WIN/wine-run" "$BUILD_WIN/bench/news_bench.exe" "$@" | sed 's/\r$//'
