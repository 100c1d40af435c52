#!/usr/bin/env bash
# Download limit benchmark: the launcher's apply under Wine, limited to
# 1 and 10 MiB/s (MB/s as the launcher shows them), next to curl with the same
# --limit-rate against the same local server in the same run. The rate each
# achieved is measured by the server (its /_counters: body bytes sent, on its
# own clock) over VARNHOLT_BENCH_LIMIT_SECONDS [30] s from the transfer's first
# bytes: the steady rate from the third second on, and apart from it what the
# first second brought, where the socket buffers fill whatever the reader does
# (and where curl's limit reads at full speed, to pay the burst back by reading
# nothing for seconds). The CPU use is user + system time of the client's
# process (the Wine process of update_bench, curl) from /proc/<pid>/stat over
# the steady part.
# VARNHOLT_BENCH_LIMITS ["1 10"] chooses the limits. Everything it writes is
# removed at the end.
source "$(dirname "$0")/../scripts/lib/common.sh"
source "$(dirname "$0")/awake.sh"
source "$(dirname "$0")/wine_harness.sh"
seconds="${VARNHOLT_BENCH_LIMIT_SECONDS:-30}"
limits="${VARNHOLT_BENCH_LIMITS:-1 10}"

configure_win
cmake --build "$BUILD_WIN" -j "$JOBS" --target update_bench >/dev/null

work="$BUILD_WIN/bench-limit"
state="$work/server"
rm -rf "$work"
mkdir -p "$work/www"
client_pid=""
cleanup() {
  stop_keeping_awake
  if [ -n "$client_pid" ]; then kill "$client_pid" 2>/dev/null || true; fi
  python3 "$ROOT/tools/testserver/server.py" --stop --state-dir "$state" >/dev/null 2>&1
  stop_new_wine_harness
  if [ -s "$work/curl.log" ]; then cat "$work/curl.log" >&2; fi
  rm -rf "$work"
}
note_wine_harness
trap cleanup EXIT
keep_processors_awake
python3 "$ROOT/tools/testserver/server.py" --root "$work/www" --state-dir "$state" --idle-exit 1800 --daemon >/dev/null
source <(sed 's/^/port_/' "$state/ports")
base="http://127.0.0.1:$port_http"

# Two files, so that the launcher's two connections share the one budget,
# each enough for the highest limit over the window on its own (curl takes
# one), with room for a burst.
highest=0
for limit in $limits; do [ "$limit" -gt "$highest" ] && highest="$limit"; done
file_mib=$((highest * (seconds + 6) + 32))
shape="$(python3 "$ROOT/bench/update_release.py" "$work" limit 0 2 "$file_mib" "$base")"
release_base="$base/limit/client"
big_url="$(head -n 1 "$work/limit.curl" | sed -n 's/^url = "\(.*\)"$/\1/p')"

counters() { curl -s "$base/_counters" | tr '\n' ' '; }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<<"$2"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }

# measure PID BEFORE -> m_first (MiB in the first second), m_rate (MiB/s from
# the third second to the end of the window, by the server), m_cpu (% of one
# core over that time). BEFORE is the counters taken before the client
# started: the window opens at the last reading before its first bytes.
measure() {
  local pid="$1" previous="$2" first now second third after t0 t1 c0 c1 hz
  hz="$(getconf CLK_TCK)"
  for _ in $(seq 3000); do
    now="$(counters)"
    [ "$(field sent "$now")" -gt "$(field sent "$previous")" ] && break
    previous="$now"
    sleep 0.02
  done
  first="$previous"
  sleep 1
  second="$(counters)"
  sleep 1
  third="$(counters)"; c0="$(cpu_ticks "$pid")"
  sleep $((seconds - 2))
  after="$(counters)"; c1="$(cpu_ticks "$pid")"
  t0="$(field clock "$third")"; t1="$(field clock "$after")"
  m_first="$(python3 -c "print('%.2f' % (($(field sent "$second") - $(field sent "$first")) / 1048576))")"
  m_rate="$(python3 -c "print('%.2f' % (($(field sent "$after") - $(field sent "$third")) / ($t1 - $t0) / 1048576))")"
  m_cpu="$(python3 -c "print('%.1f' % (100.0 * ($c1 - $c0) / $hz / ($t1 - $t0)))")"
}

# The Linux process of the Windows program that wine-run started: Wine names
# it after the executable (wine-run's own shell matches the pattern first).
wine_pid() {
  for _ in $(seq 300); do
    local pid
    pid="$(pgrep -n -f "$1" || true)"
    if [ -n "$pid" ] && [[ "$(cat "/proc/$pid/comm" 2>/dev/null)" == update_bench* ]]; then echo "$pid"; return; fi
    sleep 0.1
  done
}

# Ends the client started last (the Windows program's process when it is
# another than wine-run's).
stop_client() {
  kill "$1" "$client_pid" 2>/dev/null || true
  wait "$client_pid" 2>/dev/null || true
  client_pid=""
}

report() {
  printf '%-8s %-10s %14s %9s%% %16s %8s\n' "$1" "$2" "$m_rate" \
    "$(python3 -c "print('%.1f' % (100 * $m_rate / $1))")" "$m_first" "$m_cpu"
}

echo "== download limit: $shape, ${seconds} s windows measured by the server"
printf '%-8s %-10s %14s %10s %16s %8s\n' limit client "MiB/s from 2 s" "of limit" "MiB in first s" "CPU %"
for limit in $limits; do
  folder="$work/run-$limit"
  mkdir -p "$folder"
  cp "$BUILD_WIN/bench/update_bench.exe" "$folder/"
  before="$(counters)"
  "$BUILD_WIN/wine-run" "$folder/update_bench.exe" "$release_base" install --limit-mib="$limit" \
    --stop-after=$((seconds + 30)) >/dev/null 2>&1 &
  client_pid=$!
  pid="$(wine_pid "run-$limit.update_bench\.exe")"
  measure "$pid" "$before"
  stop_client "$pid"
  report "$limit" launcher

  before="$(counters)"
  curl -sS -o /dev/null --limit-rate "${limit}M" --max-time $((seconds + 30)) "$big_url" >>"$work/curl.log" 2>&1 &
  client_pid=$!
  measure "$client_pid" "$before"
  stop_client "$client_pid"
  report "$limit" curl
done
