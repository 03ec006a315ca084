# A minimal Debian 12 system for the tests that open books where nothing of
# the reader is installed. Sourced, not run.
#
# The root is made once with debootstrap (minbase, and only an X server,
# Mesa, fonts, ALSA and D-Bus) and kept, never changed afterwards: each test
# works in an overlay of it (or a copy, where overlays cannot be mounted),
# inside a private mount namespace, so that every mount ends with the test.

debian_packages=xvfb,xauth,libgl1-mesa-dri,libegl1,fontconfig,fonts-dejavu-core,libasound2,libdbus-1-3

skip() { echo "SKIPPED: $*"; exit 77; }

# Mounts below a folder, from /proc/self/mountinfo.
mounts_below() { awk -v r="$1/" 'index($5, r) == 1 { print $5 }' /proc/self/mountinfo; }

# Skips unless this can run at all; fails when a tool it needs is missing.
need_root_tools() {
  [ "$(id -u)" -eq 0 ] || skip "needs root (debootstrap, chroot, mounts); CI runs it as root"
  command -v debootstrap >/dev/null || skip "needs debootstrap (apt-get install debootstrap)"
  local tool
  for tool in unshare chroot python3 convert flock; do
    command -v "$tool" >/dev/null || fail "needs $tool"
  done
}

# Makes the root at $1 unless it is there with these packages; then holds a
# shared lock on it (file descriptor 9) for as long as this process and the
# ones it execs run, so that no other test rebuilds it meanwhile.
make_debian_root() {
  local root=$1
  mkdir -p "$(dirname "$root")"
  exec 9>"$root.lock"
  flock 9
  if [ "$(cat "$root/.vlx-packages" 2>/dev/null)" != "$debian_packages" ]; then
    [ -z "$(mounts_below "$root")" ] || fail "$root has mounts; not removing it"
    local mirror
    mirror=$(grep -rhoE '^(URIs:|deb)\s+\S+/debian/?(\s|$)' /etc/apt/sources.list /etc/apt/sources.list.d 2>/dev/null |
      awk '{print $2}' | head -n 1 || true)
    mirror=${mirror:-http://deb.debian.org/debian}
    echo "Making a minimal Debian 12 root from $mirror (once)"
    rm -rf "$root.new"
    local start=$SECONDS
    debootstrap --variant=minbase --include="$debian_packages" bookworm "$root.new" "$mirror" \
      >"$root.debootstrap.log" 2>&1 || { tail -n 30 "$root.debootstrap.log" >&2; fail "debootstrap failed"; }
    echo "$debian_packages" >"$root.new/.vlx-packages"
    rm -rf "$root"
    mv "$root.new" "$root"
    echo "root made in $((SECONDS - start)) s"
  fi
  flock -s 9
}

# Inside a private mount namespace: the root at $1 as a writable tree at
# $2 (an overlay whose changes go to $3, or a copy), with /proc and /dev.
open_debian_root() {
  local root=$1 tree=$2 changes=$3
  rm -rf "$changes" "$tree"
  mkdir -p "$changes/upper" "$changes/work" "$tree"
  if ! mount -t overlay overlay -o "lowerdir=$root,upperdir=$changes/upper,workdir=$changes/work" "$tree" 2>/dev/null; then
    echo "(no overlay here: copying the root)"
    cp -a "$root/." "$tree/"
  fi
  mount -t proc proc "$tree/proc"
  mount --rbind /dev "$tree/dev"
  rm -rf "$tree/tmp"
  mkdir -p "$tree/tmp"
  chmod 1777 "$tree/tmp"
}

# Unmounts everything below the tree, deepest first.
close_debian_root() {
  local m
  for m in $(mounts_below "$1" | sort -r); do umount -l "$m" 2>/dev/null || true; done
  umount -l "$1" 2>/dev/null || true
}
