#!/bin/sh
# Runs a command with a private machine-wide data folder, so a test never touches the
# real /var/lib/vandrel-browser. As root: a private mount namespace with an overlay (or,
# where overlays are refused, a tmpfs) over /var/lib whose writes land in $1. Not root:
# the browser cannot write /var/lib anyway and falls back to the per-user folder.
# usage: private-run.sh SCRATCH_DIR COMMAND [ARG...]
set -eu
scratch=$1
shift
if [ "$(id -u)" -ne 0 ]; then
  exec "$@"
fi
mkdir -p "$scratch/varlib-upper" "$scratch/varlib-work"
exec unshare -m --propagation private sh -c '
  scratch=$1; shift
  mount -t overlay overlay -o "lowerdir=/var/lib,upperdir=$scratch/varlib-upper,workdir=$scratch/varlib-work" /var/lib 2>/dev/null \
    || mount -t tmpfs tmpfs /var/lib
  exec "$@"
' private-run "$scratch" "$@"
