#!/usr/bin/env python3
"""Runs the object-model oracle: every rows file here through Node.js (tests/oracle/node_eval.mjs,
TZ=UTC) and through build/tools/jseval, and compares the canonical lines row by row.

A row whose results differ must be listed in deviations.json with the engine's result and a
one-line reason; the run fails on an unlisted difference and on a listed row whose engine
result changed (including a row that now agrees with Node). Exit 77 (a skip) only when no
node program exists.

Besides the files, two sets of rows are made here:
- "cross" rows ({"id", "cross": {"op": [...], "a": [...], "b": [...]}}) expand into one
  operator row per combination;
- 100,000 random doubles go through ToString: the engine must print Node's shortest digits,
  placed with the engine's own notation rule (exponent form when the decimal point position
  is <= -6 or above the digit count + 20).
"""
import argparse
import json
import os
import random
import shutil
import struct
import subprocess
import sys
from decimal import Decimal

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77


def expand(rows):
    out = []
    for row in rows:
        cross = row.get("cross")
        if not cross:
            out.append(row)
            continue
        for op in cross["op"]:
            for i, a in enumerate(cross["a"]):
                for j, b in enumerate(cross["b"]):
                    out.append({"id": f"{row['id']}-{op}-{i}-{j}", "op": op, "a": a, "b": b})
    return out


def random_doubles(count, seed):
    rng = random.Random(seed)
    values = []
    while len(values) < count:
        kind = rng.randrange(4)
        if kind == 0:
            bits = rng.getrandbits(64)
            d = struct.unpack("<d", struct.pack("<Q", bits))[0]
            if d != d or d in (float("inf"), float("-inf")):
                continue
        elif kind == 1:
            d = rng.uniform(-1e6, 1e6)
        elif kind == 2:
            d = round(rng.uniform(-1000, 1000), rng.randrange(0, 7))
        else:
            d = rng.choice([1, -1]) * rng.randrange(1, 10 ** rng.randrange(1, 10)) * 10.0 ** rng.randrange(-30, 30)
        values.append(struct.unpack("<Q", struct.pack("<d", d))[0])
    return values


def part_notation(node_text):
    """Node's digits of a finite non-zero number, written with the engine's notation rule."""
    sign = ""
    if node_text.startswith("-"):
        sign, node_text = "-", node_text[1:]
    t = Decimal(node_text).normalize().as_tuple()
    digits = "".join(map(str, t.digits))
    n = len(digits)
    decpt = n + t.exponent
    if decpt <= -6 or decpt > n + 20:
        mantissa = digits[0] + ("." + digits[1:] if n > 1 else "")
        e = decpt - 1
        return f"{sign}{mantissa}e{'+' if e >= 0 else '-'}{abs(e)}"
    if decpt >= 1:
        if decpt >= n:
            return sign + digits + "0" * (decpt - n)
        return sign + digits[:decpt] + "." + digits[decpt:]
    return sign + "0." + "0" * (-decpt) + digits


def run(command, rows_path, env=None):
    done = subprocess.run(command + [rows_path], capture_output=True, text=True, env=env)
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({done.returncode}):\n{done.stderr}")
    results = {}
    for line in done.stdout.splitlines():
        row_id, _, result = line.partition("\t")
        results[row_id] = result
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jseval", required=True)
    parser.add_argument("--work", required=True, help="folder for the expanded rows")
    parser.add_argument("--random", type=int, default=100000)
    args = parser.parse_args()

    node = shutil.which("node") or shutil.which("nodejs")
    if not node:
        print("node is not installed: the oracle comparison is skipped")
        return SKIP

    rows = []
    for name in sorted(os.listdir(HERE)):
        if name.endswith(".json") and name != "deviations.json":
            with open(os.path.join(HERE, name)) as f:
                rows.extend(expand(json.load(f)))
    doubles = random_doubles(args.random, 20261217)
    random_ids = set()
    for i, bits in enumerate(doubles):
        row_id = f"random-tostring-{i}"
        random_ids.add(row_id)
        rows.append({"id": row_id, "conv": "ToString", "v": {"f64": f"{bits:016x}"}})
    ids = [r["id"] for r in rows]
    if len(set(ids)) != len(ids):
        sys.exit("row ids repeat")

    os.makedirs(args.work, exist_ok=True)
    rows_path = os.path.join(args.work, "oracle_rows.json")
    with open(rows_path, "w") as f:
        json.dump(rows, f)
    env = dict(os.environ, TZ="UTC")
    expected = run([node, os.path.join(HERE, "node_eval.mjs")], rows_path, env)
    engine = run([args.jseval], rows_path)

    with open(os.path.join(HERE, "deviations.json")) as f:
        deviations = {d["id"]: d for d in json.load(f)}
    failures, applied = [], []
    for row_id in ids:
        want, got = expected.get(row_id), engine.get(row_id)
        if want is None or got is None:
            failures.append(f"{row_id}: no result (node {want!r}, engine {got!r})")
            continue
        if row_id in random_ids and want.startswith("str:") and want[4:] not in ("0", "NaN", "Infinity", "-Infinity"):
            want = "str:" + part_notation(want[4:])
        listed = deviations.get(row_id)
        if listed:
            if got != listed["engine"]:
                failures.append(f"{row_id}: listed deviation changed: engine now {got!r}, listed {listed['engine']!r} (node {want!r})")
            else:
                applied.append(f"{row_id}: node {want}, engine {got}: {listed['reason']}")
        elif got != want:
            failures.append(f"{row_id}: node {want!r}, engine {got!r}")
    for row_id in deviations:
        if row_id not in expected:
            failures.append(f"{row_id}: listed in deviations.json but no such row")

    print(f"{len(ids)} rows compared with Node.js {subprocess.run([node, '--version'], capture_output=True, text=True).stdout.strip()}")
    print(f"deviations applied ({len(applied)}):")
    for line in applied:
        print("  " + line)
    if failures:
        print(f"FAILED ({len(failures)}):")
        for line in failures[:200]:
            print("  " + line)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
