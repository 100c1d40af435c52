# shellcheck shell=bash
# Sourced by the benchmarks that run the launcher's code under Wine.
# keep_processors_awake starts one lowest-priority busy loop per processor and
# stop_keeping_awake ends them. In a virtual machine, waking an idle processor
# for each of Wine's wineserver round trips costs more than the work (measured:
# 4.6 s instead of 0.7 s for 256 MiB through WinHTTP), which would reward any
# job that keeps a second processor busy by itself. The loops yield to every
# other process, so the launcher and the reference tools run as they would.
awake_pids=()
keep_processors_awake() {
  local _
  for _ in $(seq "$(nproc)"); do
    nice -n 19 sh -c 'while :; do :; done' &
    awake_pids+=($!)
  done
}
stop_keeping_awake() {
  local pid
  for pid in "${awake_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  awake_pids=()
}
