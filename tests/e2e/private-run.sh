#!/bin/sh
# Runs a command with a private machine-wide data folder, so a test never reads or writes
# the real /var/lib/vandrel-browser, and with name lookups that reach nothing beyond this
# machine: the outside services the browser asks at start resolve to 127.0.0.1 and there
# is no name server. As root: a private mount namespace in which
# $SCRATCH/machine-data stands in for that folder (an overlay, or where overlays are
# refused a tmpfs, over /var/lib provides the mount point when the folder does not exist).
# Not root: the browser cannot write /var/lib anyway and falls back to the per-user folder.
# The café's managed settings are read from $SCRATCH/managed (or the folder
# VANDREL_MANAGED_DIR already names), never from the machine's /etc.
# usage: private-run.sh SCRATCH_DIR COMMAND [ARG...]
set -eu
scratch=$1
shift
VANDREL_MANAGED_DIR=${VANDREL_MANAGED_DIR:-$scratch/managed}
export VANDREL_MANAGED_DIR
if [ "$(id -u)" -ne 0 ]; then
  exec "$@"
fi
mkdir -p "$scratch/machine-data" "$scratch/varlib-upper" "$scratch/varlib-work"
printf '127.0.0.1 localhost\n::1 localhost ip6-localhost\n127.0.0.1 ipapi.co\n' >"$scratch/hosts"
# A test that needs host names of its own lists them in extra-hosts.
if [ -f "$scratch/extra-hosts" ]; then cat "$scratch/extra-hosts" >>"$scratch/hosts"; fi
: >"$scratch/resolv.conf"
exec unshare -m --propagation private sh -c '
  set -e
  scratch=$1; shift
  if [ ! -d /var/lib/vandrel-browser ]; then
    mount -t overlay overlay -o "lowerdir=/var/lib,upperdir=$scratch/varlib-upper,workdir=$scratch/varlib-work" /var/lib 2>/dev/null \
      || mount -t tmpfs tmpfs /var/lib
    mkdir -p /var/lib/vandrel-browser
  fi
  mount --bind "$scratch/machine-data" /var/lib/vandrel-browser
  mount --bind "$scratch/hosts" /etc/hosts 2>/dev/null || true
  mount --bind "$scratch/resolv.conf" /etc/resolv.conf 2>/dev/null || true
  exec "$@"
' private-run "$scratch" "$@"
