#!/usr/bin/env bash
# Update benchmark. The local test server plays a download server far from the
# player: 60 ms before the first answer on every new connection, 20 ms before
# every answer. Each launcher job runs under Wine (its WinHTTP and CNG) next to
# a reference tool doing the same work against the same server in the same run:
#   full install      apply run into an empty folder    vs  curl --parallel --parallel-max 8, and serial curl
#   size-only check   check run, state file current      vs  find listing the files with sizes
#   deep check        check run, no state file           vs  sha256sum over the files
#   verified download one large file: apply run         vs  the same download alone (HttpGetToFile) and then
#                                                           flushed to disk as an install must, the download
#                                                           followed by Sha256File (the old way), curl;
#                                                           once at loopback speed and once with the server capped
#                                                           at VARNHOLT_BENCH_RATE_MIB [100] MiB/s (a fast line)
#   deep check, large two large files: default threads   vs  one hashing thread
# Prints seconds, ratios, the connections each client opened and peak memory.
# Every job starts after a sync, so no job pays for an earlier one's writes;
# the large-file jobs run twice each, alternating, and the faster run counts.
# The processors are kept awake during the jobs (bench/awake.sh says why).
# Shape (defaults in brackets): VARNHOLT_BENCH_SMALL [20000] small files and
# VARNHOLT_BENCH_LARGE [4] x VARNHOLT_BENCH_LARGE_MIB [64] large ones for the
# install; VARNHOLT_BENCH_BIG_MIB [1024] for the large single files;
# VARNHOLT_BENCH_CONNECT_MS [60] and VARNHOLT_BENCH_REQUEST_MS [20] for the
# distance. Everything it writes is removed at the end.
source "$(dirname "$0")/../scripts/lib/common.sh"
source "$(dirname "$0")/awake.sh"
source "$(dirname "$0")/wine_harness.sh"
small="${VARNHOLT_BENCH_SMALL:-20000}"
large="${VARNHOLT_BENCH_LARGE:-4}"
large_mib="${VARNHOLT_BENCH_LARGE_MIB:-64}"
big_mib="${VARNHOLT_BENCH_BIG_MIB:-1024}"
rate_mib="${VARNHOLT_BENCH_RATE_MIB:-100}"
connect_ms="${VARNHOLT_BENCH_CONNECT_MS:-60}"
request_ms="${VARNHOLT_BENCH_REQUEST_MS:-20}"

configure_win
cmake --build "$BUILD_WIN" -j "$JOBS" --target update_bench download_bench digest_bench >/dev/null

work="$BUILD_WIN/bench-update"
state="$work/server"
rm -rf "$work"
mkdir -p "$work/www"
capped_state="$work/capped-server"
cleanup() {
  stop_keeping_awake
  python3 "$ROOT/tools/testserver/server.py" --stop --state-dir "$state" >/dev/null 2>&1
  python3 "$ROOT/tools/testserver/server.py" --stop --state-dir "$capped_state" >/dev/null 2>&1
  stop_new_wine_harness
  rm -rf "$work"
}
note_wine_harness
trap cleanup EXIT
keep_processors_awake
python3 "$ROOT/tools/testserver/server.py" --root "$work/www" --state-dir "$state" --idle-exit 1800 --daemon \
  --connect-delay-ms "$connect_ms" --request-delay-ms "$request_ms" >/dev/null
source <(sed 's/^/port_/' "$state/ports")
base="http://127.0.0.1:$port_http"
many_shape="$(python3 "$ROOT/bench/update_release.py" "$work" many "$small" "$large" "$large_mib" "$base")"
big_shape="$(python3 "$ROOT/bench/update_release.py" "$work" big 0 1 "$big_mib" "$base")"
deep_shape="$(python3 "$ROOT/bench/update_release.py" "$work" deep 0 2 "$big_mib" "$base")"

# Connections accepted so far by the server of $counted (the main one unless set).
connections() {
  local log="${counted:-$state}/connections.log"
  if [ -f "$log" ]; then wc -l <"$log"; else echo 0; fi
}

# launcher FOLDER MODE [ARGS...] -> l_seconds, l_mib (peak working set), l_status, l_conns
# Runs update_bench copied into FOLDER, which is the installation it works on.
launcher() {
  local folder="$1" mode="$2" line before
  shift 2
  mkdir -p "$folder"
  cp "$BUILD_WIN/bench/update_bench.exe" "$folder/"
  sync
  before="$(connections)"
  line="$("$BUILD_WIN/wine-run" "$folder/update_bench.exe" "$release_base" "$mode" "$@" | tr -d '\r')"
  l_conns=$(($(connections) - before))
  l_seconds="$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$line")"
  l_mib="$(sed -n 's/.*peak_ws_mib=\([0-9.]*\).*/\1/p' <<<"$line")"
  l_status="$(sed -n 's/.*status=//p' <<<"$line")"
}
# reference COMMAND... -> r_seconds, r_mib (maximum resident set), r_conns
reference() {
  local before
  sync
  before="$(connections)"
  /usr/bin/time -f '%e %M' -o "$work/time.out" "$@" >/dev/null
  r_conns=$(($(connections) - before))
  read -r r_seconds r_kib < <(tail -n 1 "$work/time.out")
  r_mib="$(awk -v k="$r_kib" 'BEGIN { printf "%.1f", k / 1024 }')"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
header() {
  printf '%-22s %9s  %-26s %9s %7s %11s %11s %6s %6s  %s\n' job launcher reference seconds ratio \
    "l. peak" "ref. peak" "l.con" "r.con" "launcher status"
}
# row JOB REFERENCE-NAME: the last launcher() and reference() results side by side
row() {
  printf '%-22s %9.2f  %-26s %9.2f %7s %7.1f MiB %7s MiB %6s %6s  %s\n' "$1" "$l_seconds" "$2" "$r_seconds" \
    "$(ratio "$l_seconds" "$r_seconds")" "$l_mib" "$r_mib" "$l_conns" "$r_conns" "$l_status"
}

printf 'Local test server (Python) with %s ms per new connection and %s ms per request; %s\n' "$connect_ms" \
  "$request_ms" "$(date -u +%FT%TZ)"
printf 'Launcher jobs run under Wine (its WinHTTP and CNG); references run natively. %s, %s.\n' \
  "$(wine --version 2>/dev/null)" "$(curl --version | head -n 1 | cut -d' ' -f1-2)"
printf 'Ratios are launcher seconds / reference seconds; l.con and r.con are the connections each opened.\n\n'

printf 'Release "many": %s (%s small, %s x %s MiB)\n' "$many_shape" "$small" "$large" "$large_mib"
header
release_base="$base/many/client"
launcher "$work/install-many" install
reference curl -sS --no-progress-meter --fail --create-dirs --parallel --parallel-max 8 -K "$work/many.curl"
row "full install" "curl --parallel-max 8"
rm -rf "$work/curl/many"
install_seconds="$l_seconds" parallel_seconds="$r_seconds"
reference curl -sS --fail --create-dirs -K "$work/many.curl"
row "full install" "curl, one at a time"
rm -rf "$work/curl/many"
launcher "$work/install-many" check
reference find "$work/install-many" -type f -printf '%s %P\n'
row "size-only check" "find -printf %s"
rm -f "$work/install-many/launcher.state.json"
launcher "$work/install-many" check
reference bash -c "cd '$work/install-many' && xargs -0 sha256sum < '$work/many.files'"
row "deep check" "sha256sum"
rm -rf "$work/install-many"

printf '\nRelease "big": %s\n' "$big_shape"
python3 "$ROOT/tools/testserver/server.py" --root "$work/www" --state-dir "$capped_state" --idle-exit 1800 --daemon \
  --rate-kib "$((rate_mib * 1024))" >/dev/null
capped_port="$(sed -n 's/^http=//p' "$capped_state/ports")"
big_path="$(tr -d '\0' <"$work/big.files")"
# alone URL -> a_seconds (download and flush), a_raw (download alone), a_mib: HttpGetToFile of the
# address, no digest; the file stays in $work/alone.bin for the digest.
alone() {
  local line
  rm -f "$work/alone.bin"
  sync
  line="$("$BUILD_WIN/wine-run" "$BUILD_WIN/bench/download_bench.exe" "$1" \
          "Z:$(printf '%s' "$work/alone.bin" | tr / '\\')" | tr -d '\r')"
  a_seconds="$(awk '{ for (i = 1; i <= NF; ++i) { split($i, f, "="); v[f[1]] = f[2] } }
                   END { printf "%.3f", v["seconds"] + v["flush_seconds"] }' <<<"$line")"
  a_raw="$(sed -n 's/.* seconds=\([0-9.]*\).*/\1/p' <<<"$line")"
  a_mib="$(sed -n 's/.*peak_ws_end_mib=\([0-9.]*\).*/\1/p' <<<"$line")"
}
# digest -> d_seconds: Sha256File of $work/alone.bin, read back as the old apply did
digest() {
  sync
  d_seconds="$("$BUILD_WIN/wine-run" "$BUILD_WIN/bench/digest_bench.exe" "Z:$(printf '%s' "$work/alone.bin" | tr / '\\')" \
               | tr -d '\r' | awk '$1 == "seconds" { print $2 }')"
}
# faster A B: whether seconds A beat the best so far, B (empty before the first run)
faster() { [ -z "$2" ] || awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
# big_rows LABEL BASE: the verified download against the others, from BASE
big_rows() {
  local label="$1" server="$2" best_l="" best_a="" best_s=""
  release_base="$server/big/client"
  for _ in 1 2; do
    rm -rf "$work/install-big"
    launcher "$work/install-big" install
    if faster "$l_seconds" "$best_l"; then
      best_l="$l_seconds" best_l_mib="$l_mib" best_l_conns="$l_conns" best_l_status="$l_status"
    fi
    alone "$server/big/client/files/$big_path"
    if faster "$a_seconds" "$best_a"; then best_a="$a_seconds" best_a_mib="$a_mib"; fi
    digest
    # The old apply: download, read the file back to hash it, no flush.
    sequential="$(awk -v a="$a_raw" -v b="$d_seconds" 'BEGIN { printf "%.3f", a + b }')"
    if faster "$sequential" "$best_s"; then best_s="$sequential"; fi
  done
  rm -f "$work/alone.bin"
  l_seconds="$best_l" l_mib="$best_l_mib" l_conns="$best_l_conns" l_status="$best_l_status"
  r_seconds="$best_a" r_mib="$best_a_mib" r_conns="-"
  row "verified, $label" "HttpGetToFile, flushed"
  last_verify_ratio="$(ratio "$l_seconds" "$r_seconds")"
  r_seconds="$best_s" r_mib="-"
  row "verified, $label" "download, then Sha256File"
  reference curl -sS --fail --create-dirs -o "$work/curl-big.bin" "$server/big/client/files/$big_path"
  row "verified, $label" "curl"
  rm -rf "$work/curl-big.bin" "$work/install-big"
}
header
big_rows "loopback" "$base"
loopback_verify_ratio="$last_verify_ratio"
counted="$capped_state"
big_rows "$rate_mib MiB/s" "http://127.0.0.1:$capped_port"
counted=""
capped_verify_ratio="$last_verify_ratio"
python3 "$ROOT/tools/testserver/server.py" --stop --state-dir "$capped_state" >/dev/null 2>&1

printf '\nRelease "deep": %s, installed, no state file\n' "$deep_shape"
header
release_base="$base/deep/client"
mkdir -p "$work/install-deep"
cp -r "$work/www/deep/client/files/." "$work/install-deep/"
cat "$work/install-deep/packs/"* >/dev/null  # every run reads from the page cache
best_one="" best_default=""
# A check that finds every file in place stores the state file, after which a
# check compares sizes only: each run starts without it.
for _ in 1 2; do
  rm -f "$work/install-deep/launcher.state.json"
  launcher "$work/install-deep" check --hash-threads=1
  if faster "$l_seconds" "$best_one"; then
    best_one="$l_seconds" best_one_mib="$l_mib" best_one_conns="$l_conns"
  fi
  rm -f "$work/install-deep/launcher.state.json"
  launcher "$work/install-deep" check
  if faster "$l_seconds" "$best_default"; then
    best_default="$l_seconds" best_default_mib="$l_mib" best_default_conns="$l_conns" best_default_status="$l_status"
  fi
done
l_seconds="$best_default" l_mib="$best_default_mib" l_conns="$best_default_conns" l_status="$best_default_status"
r_seconds="$best_one" r_mib="$best_one_mib" r_conns="$best_one_conns"
row "deep check, default" "one hashing thread"
threads_gain="$(ratio "$r_seconds" "$l_seconds")"
reference bash -c "cd '$work/install-deep' && xargs -0 sha256sum < '$work/deep.files'"
row "deep check, default" "sha256sum"

printf '\nGoals: full install within 1.3x of parallel curl: %sx; verified download within 1.15x of the download alone: %sx at %s MiB/s, %sx at loopback speed;\n' \
  "$(ratio "$install_seconds" "$parallel_seconds")" "$capped_verify_ratio" "$rate_mib" "$loopback_verify_ratio"
printf '       deep check at least 1.6x faster on threads than on one: %sx (%s processors); install peak memory under 64 MiB: see "full install".\n' \
  "$threads_gain" "$(nproc)"
