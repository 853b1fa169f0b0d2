#!/usr/bin/env bash
# Instructions executed per program of bench_vm_suite under callgrind, beside Lua 5.4 running its
# twin: each side net of its own start-up (the engine's `--once none`, Lua's untimed setup), with
# the data references (reads plus writes) of each side beside them: the programs that take about
# Lua's time or more while running fewer instructions all move more through memory than Lua's.
# Usage: bench/vm/callgrind.sh [build/bench/bench_vm_suite]
set -euo pipefail
suite=${1:-build/bench/bench_vm_suite}
# "Ir Dr+Dw" of one run.
count() {
  valgrind --tool=callgrind --cache-sim=yes --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    awk '/Collected :/ { for (i = 1; i <= NF; ++i) if ($i == ":") { print $(i + 1), $(i + 2) + $(i + 3); exit } }'
}
net() { awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, " "); split(b, y, " "); print x[1] - y[1], x[2] - y[2] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
floor=$(count "$suite" --once none)
printf '%-16s %12s %12s %7s %12s %12s %7s\n' program vm_ir lua_ir vm/lua vm_data lua_data vm/lua
for p in ArrayFillSum GlobalsLoop Strings ScriptCalls MathsBuiltins ArrayAppend Grid2D WithInstances ScriptPredicates; do
  read -r vm vmData <<< "$(net "$(count "$suite" --once "$p")" "$floor")"
  read -r lua luaData <<< "$(net "$(count lua5.4 -e "$("$suite" --lua "$p")")" "$(count lua5.4 -e "$("$suite" --lua-setup "$p")")")"
  printf '%-16s %12d %12d %7s %12d %12d %7s\n' "$p" "$vm" "$lua" "$(ratio "$vm" "$lua")" "$vmData" "$luaData" \
    "$(ratio "$vmData" "$luaData")"
done
