#!/usr/bin/env bash
# How long an apply takes to reach the server, and to give up on one that
# never answers. Each launcher job runs update_bench's "update" mode under
# Wine: a check (timed on its own), then the apply that a click starts.
#   one large folder  VARNHOLT_BENCH_FILES [37500] small files in one folder, all
#                     installed but VARNHOLT_BENCH_MISSING [501], the state file
#                     current: seconds from the apply's start to its first
#                     download report (within 50 ms of its first file request),
#                     and of the whole apply; next to find listing the folder
#                     with sizes, the launcher's own listing done natively
#   dead server       a release of 40 small files, none installed, the apply's
#                     requests accepted and never answered (nohead) or reset:
#                     seconds until the run gives up and the requests it sent,
#                     with the launcher's timeouts
# VARNHOLT_BENCH_DEAD=0 skips the dead server (a response timeout of 60 s).
# VARNHOLT_BENCH_EXE measures another build's update_bench.exe (an older
# launcher) against the same data.
source "$(dirname "$0")/../scripts/lib/common.sh"
source "$(dirname "$0")/awake.sh"
source "$(dirname "$0")/wine_harness.sh"
files="${VARNHOLT_BENCH_FILES:-37500}"
missing="${VARNHOLT_BENCH_MISSING:-501}"
dead="${VARNHOLT_BENCH_DEAD:-1}"

configure_win
cmake --build "$BUILD_WIN" -j "$JOBS" --target update_bench >/dev/null
exe="${VARNHOLT_BENCH_EXE:-$BUILD_WIN/bench/update_bench.exe}"

work="$BUILD_WIN/bench-apply-start"
state="$work/server"
rm -rf "$work"
mkdir -p "$work/www"
cleanup() {
  stop_keeping_awake
  python3 "$ROOT/tools/testserver/server.py" --stop --state-dir "$state" >/dev/null 2>&1
  stop_new_wine_harness
  rm -rf "$work"
}
note_wine_harness
trap cleanup EXIT
python3 "$ROOT/tools/testserver/server.py" --root "$work/www" --state-dir "$state" --idle-exit 1800 --daemon >/dev/null
source <(sed 's/^/port_/' "$state/ports")
base="http://127.0.0.1:$port_http"

# release NAME COUNT: COUNT files in d/, 64 to 512 bytes each, unsigned.
release() {
  python3 - "$ROOT" "$work" "$1" "$2" <<'PY'
import os, random, shutil, sys
sys.path.insert(0, os.path.join(sys.argv[1], "tools", "publish"))
import publish
work, name, count = sys.argv[2], sys.argv[3], int(sys.argv[4])
source = os.path.join(work, "source")
os.makedirs(os.path.join(source, "d"))
rng = random.Random(7)
for i in range(count):
    with open(os.path.join(source, "d", "%05d" % i), "wb") as out:
        out.write(rng.randbytes(rng.randint(64, 512)))
release = os.path.join(work, "www", name, "client")
publish.publish(source, release, name + "-1")
shutil.rmtree(source)
# Written compactly, and with short names, 37 500 entries stay under the
# launcher's 4 MiB cap for a manifest.
with open(os.path.join(release, "manifest.json"), encoding="utf-8") as f:
    manifest = publish.json.load(f)
with open(os.path.join(release, "manifest.json"), "w", encoding="utf-8") as out:
    publish.json.dump(manifest, out, separators=(",", ":"))
PY
}
release one "$files"
release few 40

# install: the release in place but for `missing` files, recorded as installed.
install() {
  rm -rf "$work/install"
  mkdir -p "$work/install"
  cp -r "$work/www/one/client/files/." "$work/install/"
  cp "$work/www/one/client/manifest.json" "$work/install/launcher.state.json"
  find "$work/install/d" -type f | sort |
    awk -v n="$missing" -v step="$((files / (missing > 0 ? missing : 1)))" 'NR % step == 1 && ++k <= n' | xargs -r rm -f
  cp "$exe" "$work/install/update_bench.exe"
  sync
}
requests() { wc -l <"$state/requests.log"; }
# run RELEASE APPLY_BASE -> u_check, u_first, u_apply, u_status, u_requests (those of the apply)
run() {
  local line before
  before="$(requests)"
  # A run that ends failed (the dead server's) exits with 1: its line counts all the same.
  line="$("$BUILD_WIN/wine-run" "$work/install/update_bench.exe" "$base/$1/client" update \
          --apply-base="$2" </dev/null | tr -d '\r' || true)"
  u_requests=$(($(requests) - before - 1))  # less the check's manifest
  u_check="$(sed -n 's/.*check_seconds=\([0-9.-]*\).*/\1/p' <<<"$line")"
  u_first="$(sed -n 's/.*first_download_seconds=\([0-9.-]*\).*/\1/p' <<<"$line")"
  u_apply="$(sed -n 's/.* seconds=\([0-9.]*\).*/\1/p' <<<"$line")"
  u_status="$(sed -n 's/.*status=//p' <<<"$line")"
}

keep_processors_awake
printf 'One folder of %s files, %s missing; local test server (Python); %s\n' "$files" "$missing" "$(date -u +%FT%TZ)"
printf 'Launcher jobs run under Wine (%s) with %s.\n\n' "$(wine --version 2>/dev/null)" "$exe"
install
run one "$base/one/client"
start=$(date +%s.%N)
find "$work/install/d" -maxdepth 1 -type f -printf '%s %P\n' >/dev/null
listing="$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }')"
printf '%-30s %10s\n' "size-only check" "$u_check s"
printf '%-30s %10s\n' "apply: to its first request" "$u_first s"
printf '%-30s %10s   (%s, %s requests)\n' "apply: whole" "$u_apply s" "$u_status" "$u_requests"
printf '%-30s %10s\n' "find -printf %s, the folder" "$listing s"

if [ "$dead" != 0 ]; then
  printf '\nA server that stops answering after the check (the launcher'"'"'s timeouts):\n'
  for fault in nohead reset; do
    rm -rf "$work/install"
    mkdir -p "$work/install"
    cp "$exe" "$work/install/update_bench.exe"
    run few "$base/_fault/$fault/few/client"
    printf '%-30s %10s   (%s, %s requests)\n' "apply, $fault" "$u_apply s" "$u_status" "$u_requests"
  done
fi
