# shellcheck shell=bash
# Sourced by the benchmarks that run programs through the build's wine-run,
# which starts a private Xvfb display and a persistent wineserver on first use
# and leaves both running for the next program. note_wine_harness records
# which of the two already run (a developer's session, a test run) and
# stop_new_wine_harness ends those that started since, found by process id:
# the wineserver first, with its Windows processes, then the display.
harness_before_server=""
harness_before_display=""

# The process id of the wineserver of the build's prefix, if one runs. Wine
# names a prefix's server folder after the prefix's device and inode, and the
# server works in that folder.
harness_prefix() { echo "${VARNHOLT_WINEPREFIX:-$BUILD_WIN/wineprefix}"; }
harness_wineserver_pid() {
  local prefix folder pid
  prefix="$(harness_prefix)"
  [ -d "$prefix" ] || return 0
  folder="server-$(stat -c %D "$prefix")-$(printf %x "$(stat -c %i "$prefix")")"
  for pid in $(pgrep wineserver); do
    [[ "$(readlink "/proc/$pid/exe" 2>/dev/null)" == */wineserver* ]] || continue
    [[ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" == */"$folder" ]] && echo "$pid"
  done
  return 0
}

# The process id of the build's Xvfb display, if it runs.
harness_display_pid() {
  local file="$BUILD_WIN/harness/xvfb.pid" pid
  [ -f "$file" ] || return 0
  pid="$(cat "$file")"
  if kill -0 "$pid" 2>/dev/null; then echo "$pid"; fi
  return 0
}

note_wine_harness() {
  harness_before_server="$(harness_wineserver_pid)"
  harness_before_display="$(harness_display_pid)"
}

# wait_for_end PID: whether the process ended (or is only left for its parent
# to reap) within 10 s.
wait_for_end() {
  local _ state
  for _ in $(seq 100); do
    state="$(ps -o stat= -p "$1" 2>/dev/null || true)"
    if [ -z "$state" ] || [[ "$state" == Z* ]]; then return 0; fi
    sleep 0.1
  done
  return 1
}

stop_new_wine_harness() {
  local server display
  server="$(harness_wineserver_pid)"
  if [ -n "$server" ] && [ "$server" != "$harness_before_server" ]; then
    # A signal would end the server alone and leave its Windows processes
    # running; asked to stop, it ends them too.
    WINEPREFIX="$(harness_prefix)" wineserver -k 2>/dev/null || true
    wait_for_end "$server" || { kill "$server" 2>/dev/null || true; echo "bench: wineserver $server did not end" >&2; }
  fi
  display="$(harness_display_pid)"
  if [ -n "$display" ] && [ "$display" != "$harness_before_display" ]; then
    kill "$display" 2>/dev/null || true
    wait_for_end "$display" || echo "bench: Xvfb $display did not end" >&2
    rm -f "$BUILD_WIN/harness/xvfb.pid" "$BUILD_WIN/harness/display"
  fi
}
