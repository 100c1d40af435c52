#!/usr/bin/env bash
# Patch benchmark. One local test server plays a download server far from the
# player (60 ms per new connection, 20 ms per request) and serves every case to
# three clients in the same run:
#   launcher  an apply run under Wine (bench/update_bench.exe) in a folder that
#             holds the old release as a player has it, state file included
#   casync    casync make into one chunk store per pack (the old release's chunks
#             first), then casync extract --seed=<the player's old file>
#   zsync     zsyncmake, then zsync -i <the player's old file>
# The cases (bench/delta_pairs.py makes them from a fixed seed):
#   replace, insert, append, remove, recompress
#             a pack of incompressible assets of mixed sizes, VARNHOLT_BENCH_PACK_MIB
#             [1024] MiB, with 1 % of its assets replaced at the same size, a 5 MiB asset
#             inserted in the middle, assets appended, 1 % removed, everything recompressed
#   edits     a text-like pack, VARNHOLT_BENCH_TEXT_MIB [100] MiB, with scattered small edits
#   fresh     the full install of bench/run-update.sh (VARNHOLT_BENCH_SMALL [20000] small
#             files and VARNHOLT_BENCH_LARGE [4] x VARNHOLT_BENCH_LARGE_MIB [64] MiB) into an
#             empty folder, against the same release published as whole files (the launcher
#             as it was before chunks), casync with a directory index, and
#             curl --parallel --parallel-max 8
# For each case and client: bytes downloaded (heads and bodies, from the
# server's transfers.log) and their share of the new files, requests and
# connections, wall time, bytes written to disk, peak memory; then the
# publisher's speed beside casync make and zsyncmake, and a line per goal.
# VARNHOLT_BENCH_CASES [all seven] picks cases by name;
# VARNHOLT_BENCH_CONNECT_MS [60] and VARNHOLT_BENCH_REQUEST_MS [20] set the
# distance. Every client's result is compared with the new files. Everything
# it writes is removed at the end, and every process it started is stopped.
source "$(dirname "$0")/../scripts/lib/common.sh"
source "$(dirname "$0")/awake.sh"
source "$(dirname "$0")/wine_harness.sh"
BENCH="$ROOT/bench"
pack_mib="${VARNHOLT_BENCH_PACK_MIB:-1024}"
text_mib="${VARNHOLT_BENCH_TEXT_MIB:-100}"
small="${VARNHOLT_BENCH_SMALL:-20000}"
large="${VARNHOLT_BENCH_LARGE:-4}"
large_mib="${VARNHOLT_BENCH_LARGE_MIB:-64}"
connect_ms="${VARNHOLT_BENCH_CONNECT_MS:-60}"
request_ms="${VARNHOLT_BENCH_REQUEST_MS:-20}"
cases="${VARNHOLT_BENCH_CASES:-replace insert append remove recompress edits fresh}"

install_missing
configure_win
cmake --build "$BUILD_WIN" -j "$JOBS" --target update_bench >/dev/null

work="$BUILD_WIN/bench-delta"
www="$work/www"
state="$work/server"
cleanup() {
  stop_keeping_awake
  python3 "$ROOT/tools/testserver/server.py" --stop --state-dir "$state" >/dev/null 2>&1
  stop_new_wine_harness
  rm -rf "$work"
}
rm -rf "$work"
mkdir -p "$www"
note_wine_harness
trap cleanup EXIT
python3 "$ROOT/tools/testserver/server.py" --root "$www" --state-dir "$state" --idle-exit 3600 --daemon \
  --connect-delay-ms "$connect_ms" --request-delay-ms "$request_ms" >/dev/null
base="http://127.0.0.1:$(sed -n 's/^http=//p' "$state/ports")"
# The first start of a prefix makes it (many seconds, many writes): not part of any job.
"$BUILD_WIN/wine-run" "$BUILD_WIN/bench/update_bench.exe" >/dev/null 2>&1 || true
keep_processors_awake

# field NAME FILE: the value of NAME=VALUE in a one-line result
field() { tr -d '\r' <"$2" | tr ' ' '\n' | sed -n "s/^$1=//p" | head -n 1; }
# timed COMMAND...: runs it with its output dropped; prints its wall seconds
timed() { python3 "$BENCH/measure.py" "$work/timed.result" "$@" >/dev/null; field seconds "$work/timed.result"; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
lines() { if [ -f "$1" ]; then wc -l <"$1"; else echo 0; fi; }

# ---------------------------------------------------------------------------
# Publishing: the one step that turns a client folder into the release the
# launcher is served. publish_options are publish.py's options for the chunk
# store (none before publish.py makes one); a release published with
# --whole-files gets none of them. Sets p_seconds (the whole publish) and
# p_chunk_mbps, publish.py's own chunking speed in MB/s, empty while it
# reports none.
# publish_release [--whole-files] CLIENT RELEASE VERSION [PREVIOUS-RELEASE]
# ---------------------------------------------------------------------------
publish_options=()
publish_release() {
  local whole=0
  if [ "$1" = --whole-files ]; then whole=1; shift; fi
  local args=("$1" "$2" --version "$3")
  [ -z "${4:-}" ] || args+=(--previous "$4")
  [ "$whole" = 1 ] || args+=("${publish_options[@]}")
  if ! python3 "$BENCH/measure.py" "$work/publish.result" \
         python3 "$ROOT/tools/publish/publish.py" "${args[@]}" >"$work/publish.out" 2>&1; then
    cat "$work/publish.out" >&2
    exit 1
  fi
  p_seconds="$(field seconds "$work/publish.result")"
  p_chunk_mbps=""
}
# ---------------------------------------------------------------------------

# Before a job: nothing left to write back, and the server's logs so far.
begin_job() {
  sync
  before_requests="$(lines "$state/transfers.log")"
  before_conns="$(lines "$state/connections.log")"
}
# After a job: its requests, bytes and connections from the server's logs. A
# request's transfers.log line follows its answer, so wait until each request
# has one.
end_job() {
  local deadline=$((SECONDS + 10))
  while [ "$(lines "$state/transfers.log")" -lt "$(lines "$state/requests.log")" ] && [ $SECONDS -lt $deadline ]; do
    sleep 0.05
  done
  j_requests=$(($(lines "$state/transfers.log") - before_requests))
  j_conns=$(($(lines "$state/connections.log") - before_conns))
  j_bytes="$(tail -n "+$((before_requests + 1))" "$state/transfers.log" | awk '{ sum += $(NF - 1) + $NF } END { print sum + 0 }')"
}
# native COMMAND...: a native client -> j_seconds, j_written, j_peak (its largest
# resident set), j_status
native() {
  begin_job
  set +e
  python3 "$BENCH/measure.py" "$work/job.result" "$@" >"$work/job.out" 2>&1
  j_status=$?
  set -e
  end_job
  j_seconds="$(field seconds "$work/job.result")"
  j_written="$(field written_mib "$work/job.result")"
  j_peak="$(field max_rss_mib "$work/job.result")"
  [ "$j_status" = 0 ] || sed 's/^/    /' "$work/job.out" | tail -n 5 >&2
}
# launcher FOLDER RELEASE-URL: an apply run in FOLDER -> the same, with the
# run's own seconds (Wine's start left out) and its peak working set
launcher() {
  cp "$BUILD_WIN/bench/update_bench.exe" "$1/"
  native "$BUILD_WIN/wine-run" "$1/update_bench.exe" "$2" install
  j_seconds="$(field seconds "$work/job.out")"
  j_peak="$(field peak_ws_mib "$work/job.out")"
  j_note="$(tr -d '\r' <"$work/job.out" | sed -n 's/.*status=//p')"
  [ -n "$j_seconds" ] || j_seconds=0 j_peak=0
}

header() {
  printf '  %-22s %14s %8s %8s %6s %8s %11s %9s  %s\n' client "downloaded MiB" "of new" requests conns "wall s" \
    "written MiB" "peak MiB" note
}
# row CASE CLIENT NEW-BYTES SAME: the last job's figures; SAME says whether
# its result equals the new files. Keeps them for the goals.
row() {
  local note="${j_note:-}"
  [ "$4" = yes ] || note="WRONG RESULT ${note}"
  [ "$j_status" = 0 ] || note="exit status $j_status ${note}"
  printf '  %-22s %14.2f %7.2f%% %8d %6d %8.2f %11.1f %9.1f  %s\n' "$2" "$(calc %.4f "$j_bytes / 1048576")" \
    "$(calc %.4f "100 * $j_bytes / $3")" "$j_requests" "$j_conns" "$j_seconds" "$j_written" "$j_peak" "$note"
  bytes["$1/$2"]="$j_bytes" requests["$1/$2"]="$j_requests" seconds["$1/$2"]="$j_seconds" peak["$1/$2"]="$j_peak"
  j_note=""
}
declare -A bytes requests seconds peak
j_note=""
# same_file A B / same_tree A B: the client's result against the new files
same_file() { if cmp -s "$1" "$2"; then echo yes; else echo no; fi; }
same_tree() {
  if diff -rq -x update_bench.exe -x launcher.state.json "$1" "$2" >/dev/null; then echo yes; else echo no; fi
}

printf 'Local test server (Python) with %s ms per new connection and %s ms per request; %s\n' "$connect_ms" \
  "$request_ms" "$(date -u +%FT%TZ)"
printf 'launcher: bench/update_bench.exe under %s (WinHTTP, CNG); %s; %s; %s.\n' "$(wine --version 2>/dev/null)" \
  "$(casync --version | tr '\n' ' ' | sed 's/ $//')" "$(zsync -V 2>&1 | head -n 1)" \
  "$(curl --version | head -n 1 | cut -d' ' -f1-2)"
printf 'downloaded: response heads and bodies as the server sent them, control files and indexes included; of new: of the new files'"'"' size.\n'
printf 'wall s: the launcher'"'"'s apply run as it times itself (Wine'"'"'s start left out), the others'"'"' whole process.\n'
printf 'written MiB: write_bytes less cancelled_write_bytes of /proc/<pid>/io, the client and every process it waited for.\n'
printf 'peak MiB: the launcher'"'"'s peak working set as it reports it; the others'"'"' maximum resident set (of their largest process, file pages they map included).\n'

# ---- The packs: the old release, published and installed once per kind ----

# pack_family KIND MIB: publishes the old pack, installs it for the player, and
# starts the kind's casync store with it -> family_* figures
pack_family() {
  local kind="$1" mib="$2"
  family="$kind-old"
  player="$work/player-$kind"
  rm -rf "$player"
  python3 "$BENCH/delta_pairs.py" pack "$player/packs/$kind.pak" "$kind" "$mib" old >/dev/null
  publish_release "$player" "$www/$family/client" "$family"
  family_publish_seconds="$p_seconds" family_chunk_mbps="$p_chunk_mbps"
  family_size="$(stat -c %s "$player/packs/$kind.pak")"
  mkdir -p "$www/casync-$kind"
  family_casync_seconds="$(timed casync make --store="$www/casync-$kind/store" "$www/casync-$kind/$family.caibx" \
                           "$player/packs/$kind.pak")"
  family_zsync_seconds="$(timed zsyncmake -u "$base/$family/client/files/packs/$kind.pak" -o "$work/$family.zsync" \
                          "$player/packs/$kind.pak")"
  rm -f "$work/$family.zsync"
}

# pack_case KIND MIB VARIANT TITLE: one new release against the installed old one
pack_case() {
  local kind="$1" mib="$2" variant="$3" title="$4" file="packs/$1.pak" release="$www/$3/client"
  local changes new size publish_seconds casync_seconds zsync_seconds
  changes="$(python3 "$BENCH/delta_pairs.py" pack "$work/source/$file" "$kind" "$mib" "$variant" "$player/$file")"
  publish_release "$work/source" "$release" "$variant" "$www/$family/client"
  publish_seconds="$p_seconds"
  rm -rf "$work/source"
  new="$release/files/$file"
  size="$(stat -c %s "$new")"
  casync_seconds="$(timed casync make --store="$www/casync-$kind/store" "$www/casync-$kind/$variant.caibx" "$new")"
  mkdir -p "$www/zsync"
  zsync_seconds="$(timed zsyncmake -u "$base/$variant/client/files/$file" -o "$www/zsync/$variant.zsync" "$new")"

  printf '\n%s: %s: %.1f MiB, old %.1f MiB; %s\n' "$variant" "$title" "$(calc %.4f "$size / 1048576")" \
    "$(calc %.4f "$family_size / 1048576")" "$changes"
  printf '  publishing the patch: publish.py %.2f s, casync make into the store %.2f s, zsyncmake %.2f s\n' \
    "$publish_seconds" "$casync_seconds" "$zsync_seconds"
  header

  rm -rf "$work/install" "$work/out"
  mkdir -p "$work/install" "$work/out"
  cp -r "$player/." "$work/install/"
  cp "$www/$family/client/manifest.json" "$work/install/launcher.state.json"
  launcher "$work/install" "$base/$variant/client"
  row "$variant" launcher "$size" "$(same_file "$work/install/$file" "$new")"
  rm -rf "$work/install"

  native casync extract --seed="$player/$file" --store="$base/casync-$kind/store" \
    "$base/casync-$kind/$variant.caibx" "$work/out/$kind.pak"
  row "$variant" casync "$size" "$(same_file "$work/out/$kind.pak" "$new")"
  rm -rf "$work/out"/*

  native env -C "$work/out" zsync -q -i "$player/$file" -o "$work/out/$kind.pak" "$base/zsync/$variant.zsync"
  row "$variant" zsync "$size" "$(same_file "$work/out/$kind.pak" "$new")"
  rm -rf "$work/out" "$www/${variant:?}" "$www/zsync/$variant.zsync" "$www/casync-$kind/$variant.caibx"
  pack_cases+=("$variant")
}

# The publisher on a whole pack, beside casync make and zsyncmake on the same file.
publisher_line() {
  local mb
  mb="$(calc %.4f "$family_size / 1000000")"
  printf '\npublishing %s (%.1f MiB, the whole pack, nothing before it): publish.py %.2f s (%.0f MB/s), chunking %s;\n' \
    "$family" "$(calc %.4f "$family_size / 1048576")" "$family_publish_seconds" \
    "$(calc %.4f "$mb / $family_publish_seconds")" \
    "${family_chunk_mbps:+$family_chunk_mbps MB/s}${family_chunk_mbps:-not yet available (publish.py writes no chunks)}"
  printf '  casync make %.2f s (%.0f MB/s); zsyncmake %.2f s (%.0f MB/s)\n' "$family_casync_seconds" \
    "$(calc %.4f "$mb / $family_casync_seconds")" "$family_zsync_seconds" "$(calc %.4f "$mb / $family_zsync_seconds")"
}

wanted() { [[ " $cases " == *" $1 "* ]]; }
pack_cases=()
assets_cases=""
for c in replace insert append remove recompress; do wanted "$c" && assets_cases+=" $c"; done
if [ -n "$assets_cases" ]; then
  pack_family assets "$pack_mib"
  publisher_line
  chunk_mbps="$family_chunk_mbps"
  wanted replace && pack_case assets "$pack_mib" replace "1 % of the assets replaced at the same size"
  wanted insert && pack_case assets "$pack_mib" insert "a 5 MiB asset inserted in the middle"
  wanted append && pack_case assets "$pack_mib" append "assets appended (2 % of the pack)"
  wanted remove && pack_case assets "$pack_mib" remove "1 % of the assets removed"
  wanted recompress && pack_case assets "$pack_mib" recompress "every asset recompressed, the worst case"
  rm -rf "$www/assets-old" "$www/casync-assets" "$work/player-assets"
fi
if wanted edits; then
  pack_family text "$text_mib"
  publisher_line
  pack_case text "$text_mib" edits "text-like pack with scattered small edits"
  rm -rf "$www/text-old" "$www/casync-text" "$work/player-text"
fi

# ---- The fresh install ----
if wanted fresh; then
  python3 "$BENCH/delta_pairs.py" fresh "$work/source" "$small" "$large" "$large_mib"
  publish_release "$work/source" "$www/fresh/client" fresh-1
  publish_release --whole-files "$work/source" "$www/fresh-whole/client" fresh-1
  mkdir -p "$www/casync-fresh"
  timed casync make --without=all --store="$www/casync-fresh/store" "$www/casync-fresh/fresh.caidx" "$work/source" \
    >/dev/null
  rm -rf "$work/source"
  python3 "$BENCH/delta_pairs.py" lists "$work" fresh "$www/fresh/client" "$base"
  tree="$www/fresh/client/files"
  size="$(find "$tree" -type f -printf '%s\n' | awk '{ sum += $1 } END { print sum }')"
  printf '\nfresh: the full install of bench/run-update.sh into an empty folder: %d files, %.1f MiB\n' \
    "$(find "$tree" -type f | wc -l)" "$(calc %.4f "$size / 1048576")"
  header
  rm -rf "$work/install" && mkdir -p "$work/install"
  launcher "$work/install" "$base/fresh/client"
  row fresh launcher "$size" "$(same_tree "$work/install" "$tree")"
  rm -rf "$work/install" && mkdir -p "$work/install"
  launcher "$work/install" "$base/fresh-whole/client"
  row fresh "launcher, whole files" "$size" "$(same_tree "$work/install" "$tree")"
  rm -rf "$work/install" "$work/out"
  native casync extract --without=all --store="$base/casync-fresh/store" "$base/casync-fresh/fresh.caidx" "$work/out"
  row fresh casync "$size" "$(same_tree "$work/out" "$tree")"
  rm -rf "$work/out" "$work/curl"
  native curl -sS --fail --create-dirs --parallel --parallel-max 8 -K "$work/fresh.curl"
  row fresh "curl --parallel" "$size" "$(same_tree "$work/curl/fresh" "$tree")"
  printf '  %-22s %s\n' zsync "not run: it makes one file per run"
  rm -rf "$work/curl" "$www/fresh" "$www/fresh-whole" "$www/casync-fresh"
fi

# ---- Goals ----
# holds CONDITION: whether the awk condition is true
holds() { awk "BEGIN { exit !($1) }"; }
# goal TEXT MISSED FIGURES: one line; MISSED names the cases that miss it
goal() {
  local verdict="met"
  [ -z "$2" ] || verdict="not met:$2"
  printf '%s: %s (%s)\n' "$1" "$verdict" "$3"
}
printf '\nGoals\n'
bytes_missed="" requests_missed="" seconds_missed="" bytes_figures="" requests_figures="" seconds_figures=""
for c in "${pack_cases[@]}" $(wanted fresh && echo fresh); do
  l_bytes="${bytes[$c/launcher]}" better="${bytes[$c/casync]}" z_bytes="${bytes[$c/zsync]:-}"
  [ -z "$z_bytes" ] || [ "$z_bytes" -ge "$better" ] || better="$z_bytes"
  holds "$l_bytes <= 1.1 * $better" || bytes_missed+=" $c"
  bytes_figures+="$c $(calc %.2f "$l_bytes / ($better > 0 ? $better : 1)")x, "
  holds "${requests[$c/launcher]} <= ${requests[$c/casync]}" || requests_missed+=" $c"
  requests_figures+="$c ${requests[$c/launcher]}/${requests[$c/casync]}, "
  holds "${seconds[$c/launcher]} <= ${seconds[$c/casync]}" || seconds_missed+=" $c"
  seconds_figures+="$c ${seconds[$c/launcher]}/${seconds[$c/casync]}, "
done
goal "bytes downloaded <= 1.1 x the better of casync and zsync, every case" "$bytes_missed" \
  "launcher / the better, casync alone for fresh: ${bytes_figures%, }"
goal "requests <= casync's, every case" "$requests_missed" "launcher/casync: ${requests_figures%, }"
goal "wall time <= casync's, every case" "$seconds_missed" "launcher/casync seconds: ${seconds_figures%, }"
if wanted fresh; then
  gain="$(calc %.2f "${seconds[fresh/launcher, whole files]} / ${seconds[fresh/launcher]}")"
  goal "fresh install at least 4x faster than with whole files" "$(holds "$gain >= 4" || echo " fresh")" \
    "${gain}x: ${seconds[fresh/launcher]} s against ${seconds[fresh/launcher, whole files]} s"
fi
highest=0 highest_case=""
for key in "${!peak[@]}"; do
  [[ "$key" == */launcher* ]] || continue
  if holds "${peak[$key]} > $highest"; then highest="${peak[$key]}" highest_case="${key%%/*}"; fi
done
goal "launcher peak memory under 64 MiB" "$(holds "$highest < 64" || echo " $highest_case")" \
  "highest peak working set $highest MiB, $highest_case"
if [ -n "${chunk_mbps:-}" ]; then
  goal "publisher chunking at least 200 MB/s" "$(holds "$chunk_mbps >= 200" || echo " assets-old")" "$chunk_mbps MB/s"
else
  printf 'publisher chunking at least 200 MB/s: not measured (publish.py writes no chunks yet)\n'
fi
printf 'publishing a patch bounded by compressing its new chunks: not judged here; "publishing the patch" of each case has the times\n'
