#!/usr/bin/env bash
# Instructions executed per program of bench_vm_suite under callgrind, beside Lua 5.4 running its
# twin: each side net of its own start-up (the engine's `--once none`, Lua's untimed setup).
# Usage: bench/vm/callgrind.sh [build/bench/bench_vm_suite]
set -euo pipefail
suite=${1:-build/bench/bench_vm_suite}
count() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'; }
floor=$(count "$suite" --once none)
printf '%-14s %14s %14s %8s\n' program vm_ir lua_ir vm/lua
for p in ArrayFillSum GlobalsLoop Strings ScriptCalls MathsBuiltins ArrayAppend Grid2D WithInstances ScriptPredicates; do
  vm=$(( $(count "$suite" --once "$p") - floor ))
  lua=$(( $(count lua5.4 -e "$("$suite" --lua "$p")") - $(count lua5.4 -e "$("$suite" --lua-setup "$p")") ))
  printf '%-14s %14d %14d %8.2f\n' "$p" "$vm" "$lua" "$(awk -v a="$vm" -v b="$lua" 'BEGIN { print a / b }')"
done
