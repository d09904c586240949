#!/usr/bin/env bash
# install-run.sh BUILD_DIR: installs the program into a fresh prefix, then starts the
# installed copy offscreen until its main window is up, and ends it as the desktop would.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
# What the install put in bin/: the programs, and nothing they write later.
installed=$(ls "$prefix/bin")

fail() { echo "install: $*" >&2; exit 1; }
libdir=
for d in "$prefix"/lib "$prefix"/lib/*-linux-gnu "$prefix"/lib64; do
  [ -f "$d/libGaugix.so" ] && libdir=$d
done
[ -n "$libdir" ] || fail "libGaugix.so not installed"
for f in bin/zelvo41 bin/sorvik share/applications/zelvo41-viewer.desktop share/mime/packages/zelvo41-records.xml; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
for f in libGaugix.so.md5 libHublix.so; do
  [ -f "$libdir/$f" ] || fail "$f not installed beside libGaugix.so"
done
grep -q "Exec=\"\?$prefix/bin/zelvo41\"\? RunAsViewer %f" "$prefix/share/applications/zelvo41-viewer.desktop" \
  || fail "the desktop entry does not start the installed program"
runpath=$(readelf -d "$prefix/bin/zelvo41" | sed -n 's/.*\(RUNPATH\|RPATH\).*\[\(.*\)\]/\2/p')
case "$runpath" in
  *'$ORIGIN'*) ;;
  *) fail "the installed program's run-time path is not relative to it: '$runpath'" ;;
esac
case "$runpath" in
  *"$build"*) fail "the installed program still looks into the build tree: '$runpath'" ;;
esac

# Loaded from the prefix, not from the build tree.
libs=$(env -u LD_LIBRARY_PATH ldd "$prefix/bin/zelvo41")
for lib in libGaugix.so libHublix.so; do
  found=$(echo "$libs" | sed -n "s/^[[:space:]]*$lib => \([^ ]*\) .*/\1/p")
  [ -n "$found" ] && [ "$(readlink -f "$found")" = "$(readlink -f "$libdir/$lib")" ] \
    || fail "$lib not taken from the prefix: '$found'"
done

export QT_QPA_PLATFORM=offscreen
# The trace goes to the user's state folder, never beside the installed program.
logs=${XDG_STATE_HOME:-$HOME/.local/state}/Zelvo41
env -u LD_LIBRARY_PATH "$prefix/bin/zelvo41" 1 &
pid=$!
for _ in $(seq 1 300); do
  if grep -qs "started in control mode" "$logs"/Zelvo41Win_*.log; then break; fi
  kill -0 $pid 2>/dev/null || fail "the installed program ended before its window showed"
  sleep 0.1
done
grep -qs "started in control mode" "$logs"/Zelvo41Win_*.log || { kill -9 $pid; fail "no main window within 30 s"; }
kill -TERM $pid
rc=0
wait $pid || rc=$?
[ $rc -eq 0 ] || fail "the installed program ended with $rc"
grep -qs "program end" "$logs"/Zelvo41Win_*.log || fail "no normal end in the trace"
[ "$(ls "$prefix/bin")" = "$installed" ] || fail "the program wrote beside itself: $(ls "$prefix/bin" | tr '\n' ' ')"
echo "install: the installed program started and ended normally"
