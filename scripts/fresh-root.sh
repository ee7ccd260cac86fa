#!/usr/bin/env bash
# Proves that scripts/setup.sh names everything `make test` needs: makes a
# minimal Debian 12 root (debootstrap --variant=minbase, from the mirror this
# machine's apt uses), installs only `make` in it, clones the repository's
# committed HEAD into it and runs `make test` there. Needs root (it installs
# debootstrap when missing and mounts /proc, /dev, /sys and /tmp in the root);
# everything it mounts is unmounted on every way out, and the root is removed
# unless --keep is given.
# Usage: scripts/fresh-root.sh [--keep] [DIR]   (DIR: where to make the root;
#        default: a new folder under /var/tmp; JOBS=N limits make's jobs)
set -euo pipefail
say() { echo "fresh-root: $*" >&2; }
die() { say "FAILED: $*"; exit 1; }
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || die "needs root (debootstrap, mounts) and there is no sudo"
  exec sudo -- "$0" "$@"
fi
src=$(cd "$(dirname "$0")/.." && pwd)
keep=0
if [[ ${1:-} == --keep ]]; then keep=1; shift; fi

start=$SECONDS
export DEBIAN_FRONTEND=noninteractive
if ! command -v debootstrap >/dev/null; then
  say "installing debootstrap"
  apt-get update -q >&2
  apt-get install -y -q --no-install-recommends debootstrap >&2
fi

# The mirror: the first Debian archive in apt's own sources (the deb822 file, or
# the one-line form), never a host written here.
sources=""
mirror=""
for f in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list.d/*.sources; do
  [[ -f $f ]] || continue
  mirror=$(awk '/^URIs:/ && $2 !~ /security/ { print $2; exit }' "$f")
  if [[ -n $mirror ]]; then sources=$f; break; fi
done
if [[ -z $mirror && -f /etc/apt/sources.list ]]; then
  mirror=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) { print $i; exit } }' \
    /etc/apt/sources.list)
  [[ -n $mirror ]] && sources=/etc/apt/sources.list
fi
[[ -n $mirror ]] || die "no Debian mirror in apt's sources (/etc/apt/sources.list.d/*.sources, /etc/apt/sources.list)"

if [[ -n ${1:-} ]]; then
  root=$1
  mkdir -p "$root"
  [[ -z $(ls -A "$root") ]] || die "$root is not empty"
else
  root=$(mktemp -d /var/tmp/zm-fresh-root.XXXXXX)
fi
root=$(cd "$root" && pwd)
chmod 0755 "$root"

mounted=()
mounted_here() { awk -v r="$root" '$2 == r || index($2, r "/") == 1 { print $2 }' /proc/self/mounts; }
cleanup() {
  local rc=$? m
  # Innermost first; /dev is a recursive bind and goes with umount -R.
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    m=${mounted[i]}
    umount -R "$m" 2>/dev/null || umount -R -l "$m" || say "could not unmount $m"
  done
  if [[ -n $(mounted_here) ]]; then
    say "still mounted under $root, left in place: $(mounted_here | tr '\n' ' ')"
    rc=1
  elif ((keep)); then
    say "root kept in $root"
  else
    rm -rf --one-file-system "$root"
  fi
  local took=$((SECONDS - start))
  if ((rc == 0)); then
    say "passed in $((took / 60)) min $((took % 60)) s"
  else
    say "FAILED (exit $rc) after $((took / 60)) min $((took % 60)) s"
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

say "debootstrap --variant=minbase bookworm into $root from $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
  { tail -20 "$root.debootstrap.log" >&2; rm -f "$root.debootstrap.log"; die "debootstrap failed"; }
rm -f "$root.debootstrap.log"

# The root reads the same sources as this machine (security updates included).
rm -f "$root/etc/apt/sources.list"
mkdir -p "$root/etc/apt/sources.list.d"
cp "$sources" "$root/etc/apt/${sources#/etc/apt/}"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

mount_in() { # TYPE-OR-BIND WHAT WHERE
  mkdir -p "$root$3"
  if [[ $1 == rbind ]]; then
    mount --rbind "$2" "$root$3"
    mounted+=("$root$3")
    # Unmounting inside the root must never reach the machine's own /dev.
    mount --make-rslave "$root$3"
  else
    mount -t "$1" "$2" "$root$3"
    mounted+=("$root$3")
  fi
}
# The root is a mount point of its own, private, as / is on a machine: a test
# may then make a mount namespace of its own inside.
mount --bind "$root" "$root"
mounted+=("$root")
mount --make-private "$root"
mount_in proc proc /proc
mount_in rbind /dev /dev
mount_in sysfs sysfs /sys
mount_in tmpfs tmpfs /tmp

# The committed tree, cloned from outside: the root needs no git.
say "cloning $(git -C "$src" rev-parse --short HEAD) into the root"
[[ -z $(git -C "$src" status --porcelain --untracked-files=no) ]] ||
  say "note: uncommitted changes of $src are not in the root"
git clone -q --no-hardlinks "$src" "$root/src"
git -C "$root/src" checkout -q "$(git -C "$src" rev-parse HEAD)"

in_root=(chroot "$root" env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  TERM=dumb)
say "installing make in the root"
"${in_root[@]}" apt-get update -q >&2
"${in_root[@]}" DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends make >&2

say "make test in the root"
"${in_root[@]}" ${JOBS:+JOBS=$JOBS} sh -c 'cd /src && make test'
