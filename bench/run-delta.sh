#!/usr/bin/env bash
# Patch benchmark. One local test server plays a download server far from the
# player (60 ms per new connection, 20 ms per request) and serves every case to
# three clients in the same run:
#   launcher  an apply run under Wine (bench/update_bench.exe) in a folder that
#             holds the old release as a player has it, state file included,
#             and the stamps the launcher's install of it left (launcher.files.json):
#             "launcher, deltas" as a player on the release the deltas were
#             made from, "launcher, chunks" as one on an older release (no delta);
#             for the 1 GiB packs "launcher, deltas, no stamps" too, a player whose
#             old release came without stamps (an older launcher), who hashes it first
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
#   many      a release of VARNHOLT_BENCH_MANY [200000] small files with their chunk
#             members: the launcher's check of an empty folder, its install, and its
#             check of the installed release, each with its time and peak memory
#   real      consecutive releases of public npm packages (REAL_PAIRS below), each
#             fetched with npm pack at bench time into a cache under the build folder
#             (keyed by name@version; nothing fetched is committed) and unpacked to an
#             uncompressed tar, one game file; besides the three clients,
#             zstd -19 --long --patch-from (the patch fetched with curl and applied with
#             zstd -d) and the publisher's delta object, whose size the delta goals use
# For each case and client: bytes downloaded (heads and bodies, from the
# server's transfers.log) and their share of the new files, requests and
# connections, wall time, bytes written to disk, peak memory; then the
# publisher's speed beside casync make and zsyncmake, the 1 GiB patch's wall
# time beside the one-pass floor (the launcher's own SHA-256 of the new file
# with CNG under Wine, bench/digest_bench.exe, plus reading the old file and
# writing the new one) and zsync's, and a line per goal.
# VARNHOLT_BENCH_CASES [all nine] picks cases by name;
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
many="${VARNHOLT_BENCH_MANY:-200000}"
cases="${VARNHOLT_BENCH_CASES:-replace insert append remove recompress edits fresh many real}"
# Public npm packages, a patch release each: NAME OLD NEW, then what it is.
REAL_PAIRS=(
  "typescript 5.4.4 5.4.5 a compiler written in JavaScript"
  "phaser 3.80.0 3.80.1 a JavaScript game engine with its assets"
  "three 0.160.0 0.160.1 a 3D graphics engine in JavaScript"
  "@esbuild/linux-x64 0.20.1 0.20.2 a native x86-64 executable (Go)"
  "@biomejs/cli-linux-x64 1.8.2 1.8.3 a native x86-64 executable (Rust)"
  "esbuild-wasm 0.20.1 0.20.2 WebAssembly (Go compiled to wasm)"
)

install_missing
[[ " $cases " != *" real "* ]] || ensure_command npm npm
configure_win
cmake --build "$BUILD_WIN" -j "$JOBS" --target update_bench digest_bench >/dev/null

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
# launcher is served. publish.py cuts every file into compressed chunks in
# packs beside the whole files; publish_options are its further options for
# them; --whole-files publishes the whole files alone, as before chunks. Sets
# p_seconds (the whole publish) and p_chunk_mbps, publish.py's own chunking
# speed in MB/s ("chunking: ... at N MB/s"), empty when it cut nothing.
# publish_release [--whole-files] CLIENT RELEASE VERSION [PREVIOUS-RELEASE]
# ---------------------------------------------------------------------------
publish_options=(--store "$work/store")
mkdir -p "$work/store"
publish_release() {
  local whole=0
  if [ "$1" = --whole-files ]; then whole=1; shift; fi
  local args=("$1" "$2" --version "$3")
  [ -z "${4:-}" ] || args+=(--previous "$4")
  if [ "$whole" = 1 ]; then args+=(--no-chunks); else args+=("${publish_options[@]}"); fi
  if ! python3 "$BENCH/measure.py" "$work/publish.result" \
         python3 "$ROOT/tools/publish/publish.py" "${args[@]}" >"$work/publish.out" 2>&1; then
    cat "$work/publish.out" >&2
    exit 1
  fi
  p_seconds="$(field seconds "$work/publish.result")"
  p_chunk_mbps="$(sed -n 's/^publish: chunking: .* at \([0-9]*\) MB\/s$/\1/p' "$work/publish.out")"
  p_delta_seconds="$(sed -n 's/^publish: deltas: .* made in \([0-9.]*\) s at .*/\1/p' "$work/publish.out")"
  p_delta_mbps="$(sed -n 's/^publish: deltas: .* at \([0-9]*\) MB\/s of base.*/\1/p' "$work/publish.out")"
}
# delta_of RELEASE FILE: "stored size" of the file's delta objects in the
# release's manifest (added up; "0 0" when it has none)
delta_of() {
  python3 - "$1/manifest.json" "$2" <<'PY'
import json, sys
with open(sys.argv[1], "rb") as f:
    entry = next(e for e in json.load(f)["files"] if e["path"] == sys.argv[2])
deltas = entry.get("delta", [])
print(sum(d[2] for d in deltas), sum(d[3] for d in deltas))
PY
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
# stamp FOLDER RELEASE-URL: the launcher's check of the release in FOLDER, with
# no state file, finishes its install as the launcher does: the state file and
# the stamps of its files. Not timed: a player's install did this long ago.
stamp() {
  rm -f "$1/launcher.state.json"
  cp "$BUILD_WIN/bench/update_bench.exe" "$1/"
  "$BUILD_WIN/wine-run" "$1/update_bench.exe" "$2" check >/dev/null 2>&1 || true
  [ -f "$1/launcher.files.json" ] || echo "  the check of $2 left no launcher.files.json" >&2
}
# launcher FOLDER RELEASE-URL [OPTION...]: an apply run in FOLDER -> the same,
# with the run's own seconds (Wine's start left out) and its peak working set
launcher() {
  cp "$BUILD_WIN/bench/update_bench.exe" "$1/"
  native "$BUILD_WIN/wine-run" "$1/update_bench.exe" "$2" install "${@:3}"
  j_seconds="$(field seconds "$work/job.out")"
  j_peak="$(field peak_ws_mib "$work/job.out")"
  j_note="$(tr -d '\r' <"$work/job.out" | sed -n 's/.*status=//p')"
  [ -n "$j_seconds" ] || j_seconds=0 j_peak=0
}

header() {
  printf '  %-27s %14s %8s %8s %6s %8s %11s %9s  %s\n' client "downloaded MiB" "of new" requests conns "wall s" \
    "written MiB" "peak MiB" note
}
# row CASE CLIENT NEW-BYTES SAME: the last job's figures; SAME says whether
# its result equals the new files. Keeps them for the goals.
row() {
  local note="${j_note:-}"
  [ "$4" = yes ] || note="WRONG RESULT ${note}"
  [ "$j_status" = 0 ] || note="exit status $j_status ${note}"
  printf '  %-27s %14.2f %7.2f%% %8d %6d %8.2f %11.1f %9.1f  %s\n' "$2" "$(calc %.4f "$j_bytes / 1048576")" \
    "$(calc %.4f "100 * $j_bytes / $3")" "$j_requests" "$j_conns" "$j_seconds" "$j_written" "$j_peak" "$note"
  bytes["$1/$2"]="$j_bytes" requests["$1/$2"]="$j_requests" seconds["$1/$2"]="$j_seconds" peak["$1/$2"]="$j_peak"
  j_note=""
}
declare -A bytes requests seconds peak
j_note=""
# same_file A B / same_tree A B: the client's result against the new files
same_file() { if cmp -s "$1" "$2"; then echo yes; else echo no; fi; }
same_tree() {
  if diff -rq -x update_bench.exe -x launcher.state.json -x launcher.files.json -x launcher.chunks "$1" "$2" >/dev/null; then echo yes; else echo no; fi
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
  [ -z "$p_delta_seconds" ] || delta_speeds+=("$variant: $(calc %.1f "$p_delta_seconds") s at $p_delta_mbps MB/s")
  rm -rf "$work/source"
  new="$release/files/$file"
  size="$(stat -c %s "$new")"
  casync_seconds="$(timed casync make --store="$www/casync-$kind/store" "$www/casync-$kind/$variant.caibx" "$new")"
  mkdir -p "$www/zsync"
  zsync_seconds="$(timed zsyncmake -u "$base/$variant/client/files/$file" -o "$www/zsync/$variant.zsync" "$new")"

  printf '\n%s: %s: %.1f MiB, old %.1f MiB; %s\n' "$variant" "$title" "$(calc %.4f "$size / 1048576")" \
    "$(calc %.4f "$family_size / 1048576")" "$changes"
  printf '  publishing the patch: publish.py %.2f s (its delta %s), casync make into the store %.2f s, zsyncmake %.2f s\n' \
    "$publish_seconds" "$(delta_of "$release" "$file" | awk '{ print ($1 ? $1 " bytes stored" : "not kept") }')" \
    "$casync_seconds" "$zsync_seconds"
  header

  rm -rf "$work/out"
  mkdir -p "$work/out"
  local how hows=(deltas chunks)
  [ "$kind" != assets ] || hows=("deltas, no stamps" deltas chunks)
  for how in "${hows[@]}"; do
    rm -rf "$work/install"
    mkdir -p "$work/install"
    cp -r "$player/." "$work/install/"
    cp "$www/$family/client/manifest.json" "$work/install/launcher.state.json"
    # The chunk lists that a launcher keeps once it has installed the old release.
    python3 "$ROOT/tools/publish/publish.py" keep-lists "$www/$family/client" "$work/install" >/dev/null
    [ "$how" = "deltas, no stamps" ] || stamp "$work/install" "$base/$family/client"
    sync
    if [ "$how" = chunks ]; then launcher "$work/install" "$base/$variant/client" --no-deltas
    else launcher "$work/install" "$base/$variant/client"; fi
    row "$variant" "launcher, $how" "$size" "$(same_file "$work/install/$file" "$new")"
  done
  rm -rf "$work/install"

  native casync extract --seed="$player/$file" --store="$base/casync-$kind/store" \
    "$base/casync-$kind/$variant.caibx" "$work/out/$kind.pak"
  row "$variant" casync "$size" "$(same_file "$work/out/$kind.pak" "$new")"
  rm -rf "$work/out"/*

  native env -C "$work/out" zsync -q -i "$player/$file" -o "$work/out/$kind.pak" "$base/zsync/$variant.zsync"
  row "$variant" zsync "$size" "$(same_file "$work/out/$kind.pak" "$new")"
  [ "$kind" != assets ] || one_pass_floor "$player/$file" "$new" "$variant"
  rm -rf "$work/out" "$www/${variant:?}" "$www/zsync/$variant.zsync" "$www/casync-$kind/$variant.caibx"
  pack_cases+=("$variant")
}

# one_pass_floor OLD NEW CASE: what one pass over the patch costs at least:
# the launcher's SHA-256 of NEW (CNG under Wine), reading OLD, writing NEW's
# size to disk -> floor[CASE] and its parts in floor_parts[CASE]
declare -A floor=() floor_parts=()
one_pass_floor() {
  local sha read write out="$work/floor.bin"
  sync
  sha="$("$BUILD_WIN/wine-run" "$BUILD_WIN/bench/digest_bench.exe" "Z:$(printf '%s' "$2" | tr / '\\')" |
         tr -d '\r' | sed -n 's/^seconds //p')"
  read="$(timed cat "$1")"
  write="$(timed sh -c "head -c $(stat -c %s "$2") /dev/zero >'$out' && sync '$out'")"
  rm -f "$out"
  floor["$3"]="$(calc %.3f "$sha + $read + $write")"
  floor_parts["$3"]="SHA-256 $sha s + read $read s + write $write s"
}

# The publisher on a whole pack, beside casync make and zsyncmake on the same file.
publisher_line() {
  local mb
  mb="$(calc %.4f "$family_size / 1000000")"
  printf '\npublishing %s (%.1f MiB, the whole pack, nothing before it): publish.py %.2f s (%.0f MB/s), chunking %s;\n' \
    "$family" "$(calc %.4f "$family_size / 1048576")" "$family_publish_seconds" \
    "$(calc %.4f "$mb / $family_publish_seconds")" \
    "${family_chunk_mbps:-?} MB/s"
  printf '  casync make %.2f s (%.0f MB/s); zsyncmake %.2f s (%.0f MB/s)\n' "$family_casync_seconds" \
    "$(calc %.4f "$mb / $family_casync_seconds")" "$family_zsync_seconds" "$(calc %.4f "$mb / $family_zsync_seconds")"
}

wanted() { [[ " $cases " == *" $1 "* ]]; }
pack_cases=()
delta_speeds=()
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
  printf '  %-27s %s\n' zsync "not run: it makes one file per run"
  rm -rf "$work/curl" "$www/fresh" "$www/fresh-whole" "$www/casync-fresh"
fi

# ---- Many files ----
if wanted many; then
  python3 "$BENCH/delta_pairs.py" many "$work/source" "$many"
  publish_release "$work/source" "$www/many/client" many-1
  many_publish_seconds="$p_seconds"
  rm -rf "$work/source"
  printf '\nmany: a release of %d small files (%.1f MiB), its manifest %.1f MiB; publish.py %.1f s\n' "$many" \
    "$(find "$www/many/client/files" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.4f", s / 1048576 }')" \
    "$(calc %.4f "$(stat -c %s "$www/many/client/manifest.json") / 1048576")" "$many_publish_seconds"
  printf '  %-34s %8s %9s %14s %8s  %s\n' "launcher run" "wall s" "peak MiB" "downloaded MiB" requests note
  rm -rf "$work/install" && mkdir -p "$work/install"
  cp "$BUILD_WIN/bench/update_bench.exe" "$work/install/"
  for run in "check of an empty folder:check" "install:install" "check of the installed release:check"; do
    native "$BUILD_WIN/wine-run" "$work/install/update_bench.exe" "$base/many/client" "${run##*:}"
    printf '  %-34s %8.2f %9.1f %14.2f %8d  %s\n' "${run%:*}" "$(field seconds "$work/job.out")" \
      "$(field peak_ws_mib "$work/job.out")" "$(calc %.4f "$j_bytes / 1048576")" "$j_requests" \
      "$(tr -d '\r' <"$work/job.out" | sed -n 's/.*status=//p')"
  done
  printf '  installed files that match the release: %s\n' \
    "$(same_tree "$work/install" "$www/many/client/files")"
  rm -rf "$work/install" "$www/many"
fi

# ---- Real release pairs ----

# npm_tar NAME VERSION: the package as an uncompressed tar in the cache (fetched once)
npm_cache="$BUILD_WIN/bench-npm"
npm_tar() {
  local tar="$npm_cache/${1//\//+}@$2.tar" fetched
  if [ ! -s "$tar" ]; then
    mkdir -p "$npm_cache/fetch"
    fetched="$(cd "$npm_cache/fetch" && npm pack --silent "$1@$2" | tail -n 1)"
    gzip -dc "$npm_cache/fetch/$fetched" >"$tar.tmp" && mv "$tar.tmp" "$tar"
    rm -f "$npm_cache/fetch/$fetched"
  fi
  printf '%s\n' "$tar"
}


# real_case NAME OLD NEW TITLE: the player holds OLD's tar, the release brings NEW's
real_case() {
  local name="$1" old="$2" new="$3" title="$4" key file old_tar new_tar size delta_stored delta_size
  local player="$work/player-real" release="$www/real-new/client" zstd_seconds
  key="${name//\//-}" key="${key#@}"
  file="data/$key.tar"
  old_tar="$(npm_tar "$name" "$old")"
  new_tar="$(npm_tar "$name" "$new")"
  rm -rf "$player" "$work/source"
  mkdir -p "$player/data" "$work/source/data" "$www/casync-real" "$www/zsync" "$www/zstd"
  cp "$old_tar" "$player/$file"
  publish_release "$player" "$www/real-old/client" real-old
  timed casync make --store="$www/casync-real/store" "$www/casync-real/old.caibx" "$player/$file" >/dev/null
  cp "$new_tar" "$work/source/$file"
  publish_release "$work/source" "$release" real-new "$www/real-old/client"
  rm -rf "$work/source"
  size="$(stat -c %s "$release/files/$file")"
  read -r delta_stored delta_size < <(delta_of "$release" "$file")
  timed casync make --store="$www/casync-real/store" "$www/casync-real/new.caibx" "$release/files/$file" >/dev/null
  timed zsyncmake -u "$base/real-new/client/files/$file" -o "$www/zsync/real-new.zsync" "$release/files/$file" >/dev/null
  # Its advice on slower settings goes to standard error.
  zstd_seconds="$(timed zstd -q -f -19 --long --patch-from="$player/$file" "$release/files/$file" \
                  -o "$www/zstd/real-new.zst" 2>/dev/null)"

  printf '\nreal %s %s -> %s: %s, %.1f MiB (old %.1f MiB)\n' "$name" "$old" "$new" "$title" \
    "$(calc %.4f "$size / 1048576")" "$(calc %.4f "$(stat -c %s "$player/$file") / 1048576")"
  printf '  publishing: the delta %s in %.1f s (%s MB/s); zstd -19 --long --patch-from %.1f s\n' \
    "$([ "$delta_stored" -gt 0 ] && echo "kept, $delta_stored bytes stored ($delta_size inflated)" || echo "not kept")" \
    "${p_delta_seconds:-0}" "${p_delta_mbps:-?}" "$zstd_seconds"
  header
  rm -rf "$work/out"
  mkdir -p "$work/out"
  local how
  for how in deltas chunks; do
    rm -rf "$work/install"
    mkdir -p "$work/install"
    cp -r "$player/." "$work/install/"
    cp "$www/real-old/client/manifest.json" "$work/install/launcher.state.json"
    python3 "$ROOT/tools/publish/publish.py" keep-lists "$www/real-old/client" "$work/install" >/dev/null
    stamp "$work/install" "$base/real-old/client"
    if [ "$how" = deltas ]; then launcher "$work/install" "$base/real-new/client"
    else launcher "$work/install" "$base/real-new/client" --no-deltas; fi
    row "real-$key" "launcher, $how" "$size" "$(same_file "$work/install/$file" "$release/files/$file")"
  done
  rm -rf "$work/install"

  native casync extract --seed="$player/$file" --store="$base/casync-real/store" \
    "$base/casync-real/new.caibx" "$work/out/new.tar"
  row "real-$key" casync "$size" "$(same_file "$work/out/new.tar" "$release/files/$file")"
  rm -rf "$work/out"/*
  native env -C "$work/out" zsync -q -i "$player/$file" -o "$work/out/new.tar" "$base/zsync/real-new.zsync"
  row "real-$key" zsync "$size" "$(same_file "$work/out/new.tar" "$release/files/$file")"
  rm -rf "$work/out"/*
  native sh -c "curl -sS --fail -o '$work/out/new.zst' '$base/zstd/real-new.zst' &&
                zstd -q -d --memory=2048MB --long=31 --patch-from='$player/$file' '$work/out/new.zst' -o '$work/out/new.tar'"
  row "real-$key" "zstd --patch-from" "$size" "$(same_file "$work/out/new.tar" "$release/files/$file")"
  printf '  %-27s %14.2f %7.2f%%  (the publisher'"'"'s delta object alone)\n' "delta object" \
    "$(calc %.4f "$delta_stored / 1048576")" "$(calc %.4f "100 * $delta_stored / $size")"
  bytes["real-$key/delta"]="$delta_stored" bytes["real-$key/whole"]="$size"
  real_cases+=("real-$key")
  rm -rf "$work/out" "$player" "$www/real-old" "$www/real-new" "$www/casync-real" "$www/zsync" "$www/zstd" "$work/store"
  mkdir -p "$work/store"
}

real_cases=()
if wanted real; then
  for pair in "${REAL_PAIRS[@]}"; do
    read -r name old new title <<<"$pair"
    real_case "$name" "$old" "$new" "$title"
  done
  printf '\nreal pairs, bytes downloaded by a player on the old release (KB = 1000 bytes)\n'
  printf '  %-26s %12s %12s %12s %12s %12s %12s %12s\n' pair whole "launcher" "launcher+d" casync zsync zstd delta
  for c in "${real_cases[@]}"; do
    printf '  %-26s %12.1f %12.1f %12s %12.1f %12.1f %12.1f %12.1f\n' "${c#real-}" \
      "$(calc %.4f "${bytes[$c/whole]} / 1000")" "$(calc %.4f "${bytes[$c/launcher, chunks]} / 1000")" \
      "$(calc %.1f "${bytes[$c/launcher, deltas]} / 1000")" \
      "$(calc %.4f "${bytes[$c/casync]} / 1000")" "$(calc %.4f "${bytes[$c/zsync]} / 1000")" \
      "$(calc %.4f "${bytes[$c/zstd --patch-from]} / 1000")" "$(calc %.4f "${bytes[$c/delta]} / 1000")"
  done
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
for c in "${pack_cases[@]}" $(wanted fresh && echo fresh) "${real_cases[@]}"; do
  l_bytes="${bytes[$c/launcher]:-${bytes[$c/launcher, chunks]:-}}" better="${bytes[$c/casync]}" z_bytes="${bytes[$c/zsync]:-}"
  [ -z "$z_bytes" ] || [ "$z_bytes" -ge "$better" ] || better="$z_bytes"
  holds "$l_bytes <= 1.1 * $better" || bytes_missed+=" $c"
  bytes_figures+="$c $(calc %.2f "$l_bytes / ($better > 0 ? $better : 1)")x, "
  l="$c/launcher"
  [ -n "${requests[$l]:-}" ] || l="$c/launcher, chunks"
  holds "${requests[$l]} <= ${requests[$c/casync]}" || requests_missed+=" $c"
  requests_figures+="$c ${requests[$l]}/${requests[$c/casync]}, "
  holds "${seconds[$l]} <= ${seconds[$c/casync]}" || seconds_missed+=" $c"
  seconds_figures+="$c ${seconds[$l]}/${seconds[$c/casync]}, "
done
goal "bytes downloaded by chunks (a player with no delta) <= 1.1 x the better of casync and zsync, every case" \
  "$bytes_missed" "launcher, chunks / the better, casync alone for fresh: ${bytes_figures%, }"
goal "requests <= casync's, every case" "$requests_missed" "launcher/casync: ${requests_figures%, }"
goal "wall time <= casync's, every case" "$seconds_missed" "launcher/casync seconds: ${seconds_figures%, }"
# The two size goals of a player on the previous release, judged on one row
# of every real pair: $1 the row, $2 what the goals' names say of it, $3 how
# the figures name it.
delta_goals() {
  local row="$1" whose="$2" named="$3" c d better zstd_missed="" zstd_figures="" store_missed="" store_figures=""
  for c in "${real_cases[@]}"; do
    d="${bytes[$c/$row]}" better="${bytes[$c/casync]}"
    [ "${bytes[$c/zsync]}" -ge "$better" ] || better="${bytes[$c/zsync]}"
    holds "$d > 0 && $d <= 2 * ${bytes[$c/zstd --patch-from]}" || zstd_missed+=" ${c#real-}"
    zstd_figures+="${c#real-} $(calc %.2f "$d / ${bytes[$c/zstd --patch-from]}")x, "
    holds "$d > 0 && $d <= 0.25 * $better" || store_missed+=" ${c#real-}"
    store_figures+="${c#real-} $(calc %.3f "$d / $better")x, "
  done
  goal "$whose <= 2 x zstd --patch-from's, every real pair" "$zstd_missed" "$named / zstd's patch: ${zstd_figures%, }"
  goal "$whose <= 0.25 x the better of casync and zsync, every real pair" "$store_missed" \
    "$named / the better: ${store_figures%, }"
}
if [ ${#real_cases[@]} -gt 0 ]; then
  delta_goals "delta" "delta bytes" "the publisher's delta object"
  delta_goals "launcher, deltas" "player on the previous release: launcher bytes" "launcher, deltas"
fi
if [ ${#floor[@]} -gt 0 ]; then
  floor_missed="" zsync_missed="" floor_figures=""
  for c in "${pack_cases[@]}"; do
    [ -n "${floor[$c]:-}" ] || continue
    printf '%s, %s MiB patch: launcher with deltas %.2f s (%.2f s without stamps), with chunks %.2f s; one-pass floor %.2f s (%s); zsync %.2f s\n' \
      "$c" "$pack_mib" "${seconds[$c/launcher, deltas]}" "${seconds[$c/launcher, deltas, no stamps]:-0}" \
      "${seconds[$c/launcher, chunks]}" "${floor[$c]}" "${floor_parts[$c]}" "${seconds[$c/zsync]}"
    holds "${seconds[$c/launcher, deltas]} <= 1.3 * ${floor[$c]}" || floor_missed+=" $c"
    holds "${seconds[$c/launcher, deltas]} <= ${seconds[$c/zsync]}" || zsync_missed+=" $c"
    floor_figures+="$c $(calc %.2f "${seconds[$c/launcher, deltas]} / ${floor[$c]}")x, "
  done
  goal "patch wall time (deltas) <= 1.3 x the one-pass floor" "$floor_missed" "launcher / floor: ${floor_figures%, }"
  goal "patch wall time (deltas) <= zsync's" "$zsync_missed" "the lines above"
fi
if [ ${#delta_speeds[@]} -gt 0 ]; then
  printf 'publisher'"'"'s delta of a %s MiB pack in under a minute: %s\n' "$pack_mib" "${delta_speeds[*]}"
fi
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
