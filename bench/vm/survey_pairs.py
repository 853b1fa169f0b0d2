#!/usr/bin/python3
"""Counts instruction pairs and triples over the assembled programs in the tree.

Every program written as assembler text inside the tests and benchmarks (C++ string literals,
adjacent literals joined) is split into instructions; a label ends a straight run, since a
branch may land there and no fused handler can cover both sides of it. Instructions are named
by mnemonic with their types, and variable pushes and pops also by their scope (local, global,
self, builtin, a numbered scope, or "[]" for an indexed access), which is what a fused handler
would be keyed on. Prints the number of programs and instructions, then the most common pairs
and triples with their share of all pairs / triples.

Usage: bench/vm/survey_pairs.py [TOP] [DIR...]   (defaults: 25, tests bench)
"""
import collections
import os
import re
import sys

OPCODES = {"popv", "conv", "mul", "div", "rem", "mod", "add", "sub", "and", "or", "xor", "neg",
           "not", "shl", "shr", "set", "pop", "pushv", "dup", "call", "ret", "exit", "popz", "b",
           "bt", "bf", "pushenv", "popenv", "push", "break"}
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
LABEL = re.compile(r"^\w+:$")


def literal_groups(source):
    """Adjacent string literals (only blanks between them) joined, escapes decoded."""
    groups, current, last_end = [], [], None
    for m in LITERAL.finditer(source):
        if current and source[last_end:m.start()].strip() != "":
            groups.append("".join(current))
            current = []
        current.append(re.sub(r"\\(.)", lambda e: {"n": "\n", "t": "\t"}.get(e.group(1), e.group(1)), m.group(1)))
        last_end = m.end()
    if current:
        groups.append("".join(current))
    return groups


def instruction_name(line):
    parts = line.split()
    if not parts:
        return None
    mnemonic = parts[0]
    if mnemonic.split(".")[0] not in OPCODES:
        return None
    if mnemonic.split(".")[0] in ("push", "pop", "pushv", "popv") and len(parts) > 1:
        operand = parts[1]
        if "." in operand and "#" in operand or operand.split(".")[0] in ("self", "global", "local", "builtin", "other"):
            scope = operand.split(".")[0]
            indexed = "[]" if operand.endswith("[]") else ""
            return f"{mnemonic} {scope}{indexed}"
        return f"{mnemonic} const"
    if mnemonic.startswith("set.") and len(parts) > 1:
        return f"{mnemonic} {parts[1]}"
    if mnemonic.split(".")[0] == "call" and len(parts) > 1:
        return f"{mnemonic} {'builtin' if not parts[1].isdigit() else 'script'}"
    return mnemonic


def runs_of(group):
    """Straight runs of instructions of one program (labels split them)."""
    run = []
    for raw in group.split("\n"):
        line = raw.strip()
        if LABEL.match(line) or line.startswith("."):
            if run:
                yield run
            run = []
            continue
        name = instruction_name(line)
        if name:
            run.append(name)
        if name and name.split()[0].split(".")[0] in ("b", "bt", "bf", "ret", "exit"):
            yield run
            run = []
    if run:
        yield run


def main():
    top = int(sys.argv[1]) if len(sys.argv) > 1 else 25
    dirs = sys.argv[2:] or ["tests", "bench"]
    pairs, triples = collections.Counter(), collections.Counter()
    programs = instructions = 0
    for d in dirs:
        for root, _, files in os.walk(d):
            for f in files:
                if not f.endswith((".cpp", ".h")):
                    continue
                with open(os.path.join(root, f), encoding="utf-8", errors="replace") as fh:
                    source = fh.read()
                for group in literal_groups(source):
                    runs = [r for r in runs_of(group)]
                    count = sum(len(r) for r in runs)
                    if count < 2:
                        continue
                    programs += 1
                    instructions += count
                    for r in runs:
                        pairs.update(zip(r, r[1:]))
                        triples.update(zip(r, r[1:], r[2:]))
    print(f"programs {programs}, instructions {instructions}, pairs {sum(pairs.values())}, "
          f"triples {sum(triples.values())}")
    for title, counter in (("pairs", pairs), ("triples", triples)):
        total = sum(counter.values()) or 1
        print(f"\ntop {title}:")
        for seq, n in counter.most_common(top):
            print(f"{n:7d} {100.0 * n / total:5.1f}%  {' | '.join(seq)}")


if __name__ == "__main__":
    main()
