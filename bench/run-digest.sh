#!/usr/bin/env bash
# Digest benchmark: Sha256File (under Wine), openssl dgst -sha256 and sha256sum
# hash the same file in the same run; prints each one's time, throughput and
# peak memory, the ratios between them, and checks that the digests agree.
# Usage: bench/run-digest.sh [build folder]  (default VARNHOLT_BUILD_DIR or build/win)
# VARNHOLT_BENCH_MIB sets the file size (default 1024).
if [ $# -ge 1 ]; then
  VARNHOLT_BUILD_DIR="$(realpath -m "$1")"
  export VARNHOLT_BUILD_DIR
fi
source "$(dirname "$0")/../scripts/lib/common.sh"
source "$(dirname "$0")/awake.sh"
source "$(dirname "$0")/wine_harness.sh"
size_mib="${VARNHOLT_BENCH_MIB:-1024}"

[ -f "$BUILD_WIN/CMakeCache.txt" ] || configure_win
cmake --build "$BUILD_WIN" -j "$JOBS" --target digest_bench >/dev/null

work="$BUILD_WIN/bench-digest"
file="$work/digest-bench.bin"
mkdir -p "$work"
note_wine_harness
trap 'stop_keeping_awake; stop_new_wine_harness; rm -f "$file" "$work"/*.out "$work"/*.rss' EXIT
# Random bytes, written out in full: a sparse file would let the readers skip the disk.
head -c "$((size_mib * 1048576))" /dev/urandom >"$file"
# Every tool reads from the page cache, so the first one is not penalised.
cat "$file" >/dev/null

# run <name> <command...>: wall seconds and maximum resident set (KiB) of one command.
run() {
  local name="$1" start end
  shift
  start="$(date +%s.%N)"
  /usr/bin/time -f '%M' -o "$work/$name.rss" "$@" >"$work/$name.out"
  end="$(date +%s.%N)"
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }' >"$work/$name.seconds.out"
}

keep_processors_awake  # for every tool alike, as in bench/awake.sh
windows_path="Z:$(printf '%s' "$file" | tr / '\\')"
run launcher "$BUILD_WIN/wine-run" "$BUILD_WIN/bench/digest_bench.exe" "$windows_path"
sed -i 's/\r$//' "$work/launcher.out"  # console lines of a Windows program end in CR LF
run openssl openssl dgst -sha256 -r "$file"
run sha256sum sha256sum "$file"

launcher_digest="$(awk '$1 == "digest" { print $2 }' "$work/launcher.out")"
launcher_seconds="$(awk '$1 == "seconds" { print $2 }' "$work/launcher.out")"
launcher_peak="$(awk '$1 == "peak_working_set_bytes" { print $2 }' "$work/launcher.out")"
openssl_digest="$(awk '{ print $1 }' "$work/openssl.out")"
sha256sum_digest="$(awk '{ print $1 }' "$work/sha256sum.out")"
openssl_seconds="$(cat "$work/openssl.seconds.out")"
sha256sum_seconds="$(cat "$work/sha256sum.seconds.out")"

rate() { awk -v m="$size_mib" -v s="$1" 'BEGIN { printf "%.1f", m / s }'; }
mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }

printf '%s MiB of random bytes from the page cache, %s, %s\n' "$size_mib" "$(openssl version | cut -d' ' -f1-2)" "$(date -u +%FT%TZ)"
printf '%-32s %9s %9s %12s\n' tool seconds MiB/s "peak memory"
printf '%-32s %9.3f %9s %8s MiB  (peak working set; Wine start excluded, %.3f s with it)\n' \
  "Sha256File (Wine CNG, i686)" "$launcher_seconds" "$(rate "$launcher_seconds")" "$(mib "$launcher_peak")" \
  "$(cat "$work/launcher.seconds.out")"
printf '%-32s %9.3f %9s %8s MiB  (maximum resident set)\n' "openssl dgst -sha256" "$openssl_seconds" \
  "$(rate "$openssl_seconds")" "$(mib "$(($(tail -n 1 "$work/openssl.rss") * 1024))")"
printf '%-32s %9.3f %9s %8s MiB  (maximum resident set)\n' sha256sum "$sha256sum_seconds" \
  "$(rate "$sha256sum_seconds")" "$(mib "$(($(tail -n 1 "$work/sha256sum.rss") * 1024))")"
awk -v l="$launcher_seconds" -v o="$openssl_seconds" -v s="$sha256sum_seconds" 'BEGIN {
  printf "Sha256File throughput is %.2fx that of openssl dgst -sha256 and %.2fx that of sha256sum\n", o / l, s / l }'

if [ "$launcher_digest" = "$openssl_digest" ] && [ "$launcher_digest" = "$sha256sum_digest" ]; then
  echo "digests agree: $launcher_digest"
else
  echo "digests differ: Sha256File '$launcher_digest', openssl '$openssl_digest', sha256sum '$sha256sum_digest'"
  exit 1
fi
