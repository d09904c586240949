#!/usr/bin/env bash
# deps-offline.sh SOURCE_DIR: on a machine where the scripts have installed everything once,
# the install step of scripts/run and scripts/test finds nothing missing and never calls apt,
# so it succeeds with no network (the test runs in a namespace without one).
set -euo pipefail
top=$1
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
for tool in apt-get apt sudo; do
  printf '#!/bin/sh\necho "%s called: $*" >&2\nexit 100\n' "$tool" >"$fake/$tool"
  chmod +x "$fake/$tool"
done
export PATH="$fake:$PATH"
. "$top/scripts/lib.sh"
missing=$(missing_deps deps deps-test)
if [ -n "$missing" ]; then
  echo "reported missing after an install (a virtual or misspelt name?): $missing" >&2
  exit 1
fi
install_deps deps
install_deps deps deps-test
echo "deps: every listed package is installed; no apt call"
