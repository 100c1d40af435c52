#!/bin/sh
# Links as players make them, for the Windows tests to remove around: Wine
# makes no links of its own (CreateSymbolicLinkW does nothing there) but shows
# a Unix one as a link. Each scenario is an installation "Varnholt" with the
# places its links lead to in "outside", so that no test sees another's.
# Usage: make_links.sh FOLDER (made afresh)
set -eu
root="$1"
rm -rf "$root"

# A screenshot folder that is a link to pictures kept elsewhere.
mkdir -p "$root/Varnholt" "$root/pictures"
echo picture > "$root/pictures/shot.jpg"
ln -s ../pictures "$root/Varnholt/screenshot"

scenario() {
  base="$root/$1"
  mkdir -p "$base/Varnholt/s" "$base/outside/empty" "$base/outside/chunks" "$base/outside/pictures" \
           "$base/outside/data"
  echo "the player's file" > "$base/outside/file.dat"
  echo "a picture" > "$base/outside/pictures/shot.jpg"
  echo "the world kept elsewhere" > "$base/outside/data/world.pak"
  ln -s ../../outside/file.dat "$base/Varnholt/s/000.dat"   # a link to a file
  ln -s ../outside/empty "$base/Varnholt/mark"              # to an empty folder
  ln -s ../outside/chunks "$base/Varnholt/launcher.chunks"  # the launcher's own folder, empty
  ln -s ../outside/pictures "$base/Varnholt/screenshot"     # to a folder with the player's files
  ln -s ../outside/data "$base/Varnholt/data"               # the parent of a listed file
}
for name in util removal dropped uninstall; do scenario "$name"; done
