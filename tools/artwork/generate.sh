#!/usr/bin/env bash
# Renders the launcher's artwork into res/ (or the folder given). Installs the
# generator's own packages first; the launcher itself needs none of them.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="${1:-$here/../../res}"

packages=(python3 python3-numpy python3-pil fonts-urw-base35 fonts-dejavu-core)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The distribution's interpreter, where apt put numpy and PIL.
exec /usr/bin/python3 "$here/render.py" "$out"
