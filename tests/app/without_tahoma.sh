#!/usr/bin/env bash
# Runs a test program of this build in a Wine prefix of its own that lacks
# Tahoma, the face the harness gives every other prefix: what the window
# draws then depends on its fall-back to the system's message font.
# without_tahoma.sh WINE_RUN PREFIX PROGRAM [ARGS...]
set -euo pipefail
wine_run="$1" prefix="$2"
shift 2
export VARNHOLT_WINEPREFIX="$prefix" VARNHOLT_NO_TAHOMA=1
stop() { WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true; }
trap stop EXIT
# The first use makes the prefix (with Tahoma); a fresh server then starts
# without it.
"$wine_run" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
if compgen -G "$prefix/drive_c/windows/Fonts/tahoma*.ttf" >/dev/null; then
  rm -f "$prefix"/drive_c/windows/Fonts/tahoma*.ttf
  stop
fi
"$wine_run" "$@"
