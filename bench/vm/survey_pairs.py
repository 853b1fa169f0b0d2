#!/usr/bin/python3
"""Counts instruction pairs and triples over the assembled programs in the tree.

Every program written as assembler text inside the tests and benchmarks (C++ string literals,
adjacent literals joined) is split into instructions; a label ends a straight run, since a
branch may land there and no fused handler can cover both sides of it. Instructions are named
by mnemonic with their types, and variable pushes and pops also by their scope (local, global,
self, builtin, a numbered scope, or "[]" for an indexed access), which is what a fused handler
would be keyed on. Prints the number of programs and instructions, then the most common pairs
and triples with their share of all pairs / triples.

Programs built by joining literals with expressions (`"push.l.v " + L(i) + "\nconv.v.i\n"`, as
the suite and many test fixtures write them) are joined too, each expression standing for one
operand: a local when it is written with L(...) or names a local, a global when it names one,
otherwise an operand of unknown scope ("var"). A piece that is a whole helper call producing
code (`+ IncLocal(i) +`) ends the run, as its instructions are not known here. Files given with
--asm hold plain assembler text (one program each, e.g. from `bench_vm_suite --asm NAME`).

Usage: bench/vm/survey_pairs.py [TOP] [DIR...] [--asm FILE...]   (defaults: 25, tests bench)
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


JOIN = re.compile(r"^\s*\+\s*(.*?)\s*\+\s*$", re.S)
MNEMONIC_BEFORE = re.compile(r"(\S+)\s+$")


def placeholder(expression, before):
    """What an expression between two literals stands for: an operand when the text before it
    ends with a mnemonic, else a piece of code not known here, which ends the straight run."""
    if any(c in expression for c in ";{}"):
        return None
    last = before.split("\n")[-1]
    m = MNEMONIC_BEFORE.search(last) if last.strip() else None
    if not m or m.group(1).split(".")[0] not in OPCODES:
        return "\nunknown_piece:\n"
    mnemonic = m.group(1)
    if mnemonic.startswith(("push.l", "pop.l")):
        return "local.#?"
    if mnemonic.startswith(("push.g", "pop.g")):
        return "global.#?"
    if not (mnemonic.startswith(("push.v", "pop.v", "pushv", "popv")) or mnemonic == "push.b.v"):
        return "0"   # a constant, a branch target or a count
    if re.match(r"L\(|\w*loc", expression):
        return "local.#?"
    if re.search(r"self", expression):
        return "self.#?"
    if re.search(r"glob|^g[a-z]\b", expression):
        return "global.#?"
    return "var.#?"


def literal_groups(source):
    """Adjacent string literals (only blanks between them) joined, escapes decoded; literals
    joined by `+ expression +` joined with the expression as one operand (see placeholder)."""
    groups, current, last_end = [], [], None
    for m in LITERAL.finditer(source):
        if current:
            between = source[last_end:m.start()]
            join = JOIN.match(between)
            if join and between.strip() != "":
                operand = placeholder(join.group(1), "".join(current))
                if operand is None:
                    groups.append("".join(current))
                    current = []
                else:
                    current.append(operand)
            elif between.strip() != "":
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
    args = sys.argv[1:]
    asm_files = args[args.index("--asm") + 1:] if "--asm" in args else []
    args = args[:args.index("--asm")] if "--asm" in args else args
    top = int(args[0]) if args else 25
    dirs = args[1:] or ["tests", "bench"]
    pairs, triples = collections.Counter(), collections.Counter()
    programs = instructions = 0

    def survey(group):
        nonlocal programs, instructions
        runs = list(runs_of(group))
        count = sum(len(r) for r in runs)
        if count < 2:
            return
        programs += 1
        instructions += count
        for r in runs:
            pairs.update(zip(r, r[1:]))
            triples.update(zip(r, r[1:], r[2:]))

    for d in dirs:
        for root, _, files in os.walk(d):
            for f in files:
                if not f.endswith((".cpp", ".h")):
                    continue
                with open(os.path.join(root, f), encoding="utf-8", errors="replace") as fh:
                    source = fh.read()
                for group in literal_groups(source):
                    survey(group)
    for name in asm_files:
        with open(name, encoding="utf-8", errors="replace") as fh:
            survey(fh.read())
    print(f"programs {programs}, instructions {instructions}, pairs {sum(pairs.values())}, "
          f"triples {sum(triples.values())}")
    for title, counter in (("pairs", pairs), ("triples", triples)):
        total = sum(counter.values()) or 1
        print(f"\ntop {title}:")
        for seq, n in counter.most_common(top):
            print(f"{n:7d} {100.0 * n / total:5.1f}%  {' | '.join(seq)}")


if __name__ == "__main__":
    main()
