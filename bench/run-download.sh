#!/usr/bin/env bash
# Download benchmark: HttpGetToFile (under Wine) and curl fetch the same file
# from the same local test server in the same run; prints the throughput of
# each, their ratio and the launcher's memory while the file grows.
# VARNHOLT_BENCH_MIB sets the file size (default 1024), VARNHOLT_BENCH_SCHEMES
# the schemes to run (default "http https").
source "$(dirname "$0")/../scripts/lib/common.sh"
source "$(dirname "$0")/awake.sh"
source "$(dirname "$0")/wine_harness.sh"
size_mib="${VARNHOLT_BENCH_MIB:-1024}"
schemes="${VARNHOLT_BENCH_SCHEMES:-http https}"

configure_win
cmake --build "$BUILD_WIN" -j "$JOBS" --target download_bench
"$ROOT/scripts/lib/test-ca" >/dev/null

work="$BUILD_WIN/bench-download"
state="$work/server"
mkdir -p "$work/www/bench"
# A sparse file: the server reads it from memory, so both clients are limited
# by themselves and the shared disk, not by the source.
truncate -s "${size_mib}M" "$work/www/bench/big.pak"
cleanup() {
  stop_keeping_awake
  python3 "$ROOT/tools/testserver/server.py" --stop --state-dir "$state"
  stop_new_wine_harness
  rm -f "$work/www/bench/big.pak" "$work/curl.out" "$work/launcher.out"
}
note_wine_harness
trap cleanup EXIT
keep_processors_awake  # both clients, as in bench/awake.sh
python3 "$ROOT/tools/testserver/server.py" --root "$work/www" --state-dir "$state" --idle-exit 600 --daemon >/dev/null
source <(sed 's/^/port_/' "$state/ports")

printf '%s MiB file, local test server (Python), %s\n' "$size_mib" "$(date -u +%FT%TZ)"
printf '%-6s %-22s %10s %10s %12s\n' scheme client seconds MiB/s "peak memory"
for scheme in $schemes; do
  if [ "$scheme" = https ]; then url="https://localhost:$port_https/bench/big.pak"; else url="http://127.0.0.1:$port_http/bench/big.pak"; fi

  curl_seconds="$(/usr/bin/time -f '%M' -o "$work/curl.rss" \
                  curl -sS --fail -o "$work/curl.out" -w '%{time_total}' "$url")"
  curl_rss="$(tail -n 1 "$work/curl.rss")"
  rm -f "$work/curl.out" "$work/curl.rss"
  curl_rate=$(awk -v m="$size_mib" -v s="$curl_seconds" 'BEGIN { printf "%.1f", m / s }')
  printf '%-6s %-22s %10.3f %10s %9.1f MiB  (maximum resident set)\n' "$scheme" curl "$curl_seconds" "$curl_rate" "$(awk -v k="$curl_rss" 'BEGIN { print k / 1024 }')"

  target="Z:$(printf '%s' "$work/launcher.out" | tr / '\\')"
  line="$("$BUILD_WIN/wine-run" "$BUILD_WIN/bench/download_bench.exe" "$url" "$target" | tr -d '\r')"
  rm -f "$work/launcher.out"
  declare -A f=()
  for pair in $line; do f[${pair%%=*}]=${pair#*=}; done
  printf '%-6s %-22s %10.3f %10s %9.1f MiB  (peak working set; %.1f MiB before the transfer, %.1f after the first 64 MiB; private bytes at most %.1f MiB)\n' \
    "$scheme" "HttpGetToFile (Wine)" "${f[seconds]}" "${f[mib_per_s]}" "${f[peak_ws_end_mib]}" \
    "${f[peak_ws_before_mib]}" "${f[peak_ws_first_chunk_mib]}" "${f[private_max_mib]}"
  awk -v a="${f[mib_per_s]}" -v b="$curl_rate" -v s="$scheme" \
    'BEGIN { printf "%-6s HttpGetToFile / curl throughput: %.2f\n", s, a / b }'
done
