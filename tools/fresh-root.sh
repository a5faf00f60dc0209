#!/usr/bin/env bash
# Runs one of the project's commands as on a fresh minimal Debian machine: in
# a root that debootstrap makes (this machine's release and Debian mirror,
# the minbase variant) with a copy of this tree and nothing else, so that
# whatever the command needs it has to install itself. CI builds the
# packages this way, so that a build dependency missing from debian/control
# fails there and is not hidden by what the machine has from before.
#   tools/fresh-root.sh [--git] [--bring FOLDER] [--keep] COMMAND [ARG...]
#     --git           install git in the root and clone this tree's last commit
#                     into it, as a new user would; without it the tree's files
#                     are copied, committed or not, and the root gets no git
#     --bring FOLDER  copy FOLDER (a path in the tree) back out of the root
#                     after the command, in place of this tree's own
#     --keep          leave the root where it is (its path is printed)
# COMMAND runs in the tree's copy (/root/orvolink) with a clean environment.
# It prints how long the command took and the machine's load around it.
# Needs root (it mounts /proc in the root) and debootstrap.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$PWD

say() { echo "fresh-root: $*" >&2; }
fail() { say "failed: $*"; exit 1; }

git=false
bring=""
keep=false
while [ $# -gt 0 ]; do
  case "$1" in
    --git) git=true; shift ;;
    --bring) [ $# -ge 2 ] || fail "--bring needs a folder"; bring=$2; shift 2 ;;
    --keep) keep=true; shift ;;
    --) shift; break ;;
    -*) fail "no option $1" ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || fail "name the command to run, e.g. tools/fresh-root.sh tools/run.sh"
[ "$(id -u)" -eq 0 ] || fail "run as root: it makes a root with debootstrap and mounts /proc in it"
command -v debootstrap >/dev/null || fail "debootstrap is missing (tools/setup.sh test installs it)"

# This machine's release and the Debian mirror its apt uses.
. /etc/os-release
suite=${VERSION_CODENAME:?}
mirror="$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)"
[ -n "$mirror" ] || mirror="$(awk -v s="$suite" '$1 == "deb" && $3 == s { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)"
[ -n "$mirror" ] || fail "found no Debian mirror for $suite in /etc/apt"

root="$(mktemp -d "${TMPDIR:-/var/tmp}/orvolink-fresh-root.XXXXXX")"
# mktemp's folder is its owner's alone; as the root's / it must let every
# user through, or the spooler's backends (user lp), apt's downloads (_apt)
# and anything else that drops root cannot reach a file.
chmod 755 "$root"
log="$root.log"
cleanup() {
  local status=$?
  umount -R "$root/proc" 2>/dev/null || true
  umount "$root/dev/pts" 2>/dev/null || true
  umount "$root/dev/shm" 2>/dev/null || true
  if $keep; then
    say "the root stays in $root"
  elif findmnt -rn -o TARGET | grep -q "^$root/"; then
    # Never delete through a mount into this machine's own files.
    say "something is still mounted under $root: it stays"
  else
    rm -rf --one-file-system "$root"
  fi
  [ "$status" -ne 0 ] || rm -f "$log"
}
trap cleanup EXIT

quietly() {
  local what=$1
  shift
  if ! "$@" >>"$log" 2>&1; then
    tail -n 30 "$log" >&2
    fail "$what; the whole log is $log"
  fi
}

say "making a minimal $suite root in $root (debootstrap --variant=minbase)"
quietly "debootstrap" debootstrap --variant=minbase "$suite" "$root" "$mirror"
# The same package sources as this machine (updates and security too), and
# its name server.
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/"
  rm -f "$root/etc/apt/sources.list"
fi
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
# Pseudo-terminals (the serial tests' lines: an instance of the root's own)
# and shared memory (the live page tests' browser), as a booted machine has.
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"

# A clean environment, but a proxy this machine reaches the mirror through.
environment=(HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}"
             PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
for variable in http_proxy https_proxy no_proxy; do
  [ -z "${!variable:-}" ] || environment+=("$variable=${!variable}")
done
inside() { chroot "$root" /usr/bin/env -i "${environment[@]}" "$@"; }

if $git; then
  say "installing git and cloning the tree's last commit into /root/orvolink"
  quietly "installing git" inside sh -c 'apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends git ca-certificates'
  # The commit goes in as a bundle: a work tree's .git may point elsewhere.
  quietly "bundling the tree's last commit" git bundle create "$root/root/orvolink.bundle" HEAD
  quietly "cloning the tree" inside git clone -q /root/orvolink.bundle /root/orvolink
  rm "$root/root/orvolink.bundle"
else
  say "copying the tree into /root/orvolink"
  mkdir -p "$root/root/orvolink"
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard | xargs -0 tar -cf - | tar -xf - -C "$root/root/orvolink"
  else
    tar -cf - --exclude='./build*' --exclude=./.git . | tar -xf - -C "$root/root/orvolink"
  fi
fi

# The root is made: its log is of no use past here.
rm -f "$log"
say "running $* (load $(cut -d' ' -f1-3 /proc/loadavg))"
start=$SECONDS
status=0
inside bash -c 'cd /root/orvolink && exec "$@"' bash "$@" || status=$?
took=$((SECONDS - start))
say "$* ended with status $status after $took s (load $(cut -d' ' -f1-3 /proc/loadavg))"
[ "$status" -eq 0 ] || exit "$status"

if [ -n "$bring" ]; then
  [ -d "$root/root/orvolink/$bring" ] || fail "the command left no $bring"
  say "bringing $bring out of the root"
  rm -rf "${tree:?}/$bring"
  mkdir -p "$(dirname "$tree/$bring")"
  cp -a "$root/root/orvolink/$bring" "$tree/$bring"
fi
