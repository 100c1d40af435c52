# Shared by scripts/test and scripts/run: installs what is missing, configures
# and builds. Source it; it sets ROOT, BUILD_WIN and BUILD_NATIVE.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_WIN="${VARNHOLT_BUILD_DIR:-$ROOT/build/win}"
BUILD_NATIVE="${VARNHOLT_NATIVE_BUILD_DIR:-$ROOT/build/native}"
JOBS="$(nproc 2>/dev/null || echo 2)"

log() { printf '== %s\n' "$*"; }

# Debian packages that the build, the tests and the demo need.
PACKAGES=(cmake ninja-build mingw-w64 g++-mingw-w64-i686-posix wine wine32:i386 wine64 xvfb xdotool
          imagemagick fonts-wine libgnutls30:i386 googletest clang libclang-rt-14-dev python3 openssl curl ca-certificates
          casync zsync libz-mingw-w64-dev zlib1g-dev llvm lld zstd osslsigncode)

install_missing() {
  local missing=() sudo=""
  # Everything that changes the system goes through sudo unless this is root.
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing: ${missing[*]}"
  $sudo apt-get update -qq
  # sudo resets the environment: the setting goes through env to reach apt-get.
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# ensure_command COMMAND PACKAGE: installs PACKAGE when COMMAND is missing,
# for a command that another package may bring already (npm comes with some
# builds of nodejs, and Debian's npm would clash with those).
ensure_command() {
  command -v "$1" >/dev/null 2>&1 && return 0
  local PACKAGES=("$2")
  install_missing
}

# configure_win [extra cmake args...]
configure_win() {
  cmake -S "$ROOT" -B "$BUILD_WIN" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw-i686.cmake" \
        -DVARNHOLT_RELEASE_PUBLIC_KEY="$(cat "$ROOT/tests/data/test-release-key.pub.hex")" "$@" >/dev/null
}

build_win() {
  cmake --build "$BUILD_WIN" -j "$JOBS"
}
