#!/usr/bin/env bash
# The demo driven from a "-playback" file under SDL_VIDEODRIVER=offscreen: the real runner plays
# a triangle drag and a square drag and keeps running with no error reported until it is ended.
# usage: e2e_playback.sh RUNNER MAKE_PLAYBACK
set -euo pipefail
runner=$(realpath "$1")
make_playback=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_playback" "$work/drags.rec"
cd "$work"
SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null "$runner" -playback "$work/drags.rec" >"$work/run.log" 2>&1 &
pid=$!
sleep 6
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid" && status=0 || status=$?
  echo "FAIL: the runner ended by itself (status $status)"; tail -20 "$work/run.log"; exit 1
fi
kill -TERM "$pid"
wait "$pid" || true
if grep -E "ERROR|FATAL|Failed|Unable" "$work/run.log"; then
  echo "FAIL: the run reported an error"; exit 1
fi
grep -q "Entering main loop" "$work/run.log" || { echo "FAIL: the main loop never started"; tail -20 "$work/run.log"; exit 1; }
echo ok
