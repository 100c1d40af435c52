#!/usr/bin/env bash
# Update benchmark on a generated release of many small files and a few large
# ones, served by the local test server. Each launcher job runs under Wine next
# to a reference tool doing the same work in the same run:
#   full install      apply run into an empty folder  vs  curl fetching every file address
#   size-only check   check run, state file current    vs  find listing the files with sizes
#   deep check        check run, no state file         vs  sha256sum over the files
# Prints seconds, ratios and peak memory. VARNHOLT_BENCH_SMALL (default 20000),
# VARNHOLT_BENCH_LARGE (default 4) and VARNHOLT_BENCH_LARGE_MIB (default 64)
# shape the release. Everything it writes is removed at the end.
source "$(dirname "$0")/../scripts/lib/common.sh"
small="${VARNHOLT_BENCH_SMALL:-20000}"
large="${VARNHOLT_BENCH_LARGE:-4}"
large_mib="${VARNHOLT_BENCH_LARGE_MIB:-64}"

configure_win
cmake --build "$BUILD_WIN" -j "$JOBS" --target update_bench

work="$BUILD_WIN/bench-update"
state="$work/server"
rm -rf "$work"
mkdir -p "$work/www" "$work/install" "$work/curl"
cleanup() {
  python3 "$ROOT/tools/testserver/server.py" --stop --state-dir "$state" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
python3 "$ROOT/tools/testserver/server.py" --root "$work/www" --state-dir "$state" --idle-exit 900 --daemon >/dev/null
source <(sed 's/^/port_/' "$state/ports")
base="http://127.0.0.1:$port_http/bench/client"
shape="$(python3 "$ROOT/bench/update_release.py" "$work" "$small" "$large" "$large_mib" "$base")"
cp "$BUILD_WIN/bench/update_bench.exe" "$work/install/"

# launcher MODE -> sets l_seconds, l_mib (peak working set), l_status
launcher() {
  local line
  line="$("$BUILD_WIN/wine-run" "$work/install/update_bench.exe" "$base" "$1" | tr -d '\r')"
  l_seconds="$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$line")"
  l_mib="$(sed -n 's/.*peak_ws_mib=\([0-9.]*\).*/\1/p' <<<"$line")"
  l_status="$(sed -n 's/.*status=//p' <<<"$line")"
}
# reference COMMAND... -> sets r_seconds, r_mib (maximum resident set)
reference() {
  /usr/bin/time -f '%e %M' -o "$work/time.out" "$@" >/dev/null
  read -r r_seconds r_kib < <(tail -n 1 "$work/time.out")
  r_mib="$(awk -v k="$r_kib" 'BEGIN { printf "%.1f", k / 1024 }')"
}
row() {
  printf '%-17s %9.2f %-18s %9.2f %7.2f %10.1f MiB %10.1f MiB  %s\n' "$1" "$l_seconds" "$2" "$r_seconds" \
    "$(awk -v a="$l_seconds" -v b="$r_seconds" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')" "$l_mib" "$r_mib" "$l_status"
}

printf 'Release: %s (%s small, %s x %s MiB); local test server (Python), %s\n' "$shape" "$small" "$large" "$large_mib" "$(date -u +%FT%TZ)"
printf 'Launcher jobs run under Wine (WinHTTP and CNG of Wine); references run natively.\n'
printf '%-17s %9s %-18s %9s %7s %14s %14s  %s\n' job launcher reference seconds ratio "launcher peak" "ref. max RSS" "launcher status"

launcher install
reference curl -sS --fail --create-dirs -K "$work/curl.config"
row "full install" "curl"

launcher check
reference find "$work/install" -type f -printf '%s %P\n'
row "size-only check" "find -printf %s"

rm -f "$work/install/launcher.state.json"
launcher check
reference bash -c "cd '$work/install' && xargs -0 sha256sum < '$work/files.list'"
row "deep check" "sha256sum"
