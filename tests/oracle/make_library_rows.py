#!/usr/bin/env python3
"""Writes library.json: rows for the Array, String, Number and Math functions, run by
run_oracle.py through Node.js and the engine. Run again after changing the tables here."""
import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
U = {"t": "undefined"}
H = {"t": "hole"}
NAN = {"f64": "7ff8000000000000"}
NEG0 = {"f64": "8000000000000000"}
INF = {"f64": "7ff0000000000000"}
NINF = {"f64": "fff0000000000000"}


def f64(d):
    return {"f64": struct.pack(">d", d).hex()}


def arr(*items, **props):
    v = {"arr": list(items)}
    if props:
        v["props"] = props
    return v


def cb(name):
    return {"cb": name}


rows = []


def add(prefix, callee, this, args, show="result"):
    rows.append({"id": f"{prefix}-{len(rows)}", "callee": callee, "this": this, "args": args, "show": show})


# --- Array.prototype ------------------------------------------------------------------------
samples = [
    arr(1, 2, 3),
    arr(1, H, 3),
    arr(1, U, None, 3),
    arr("b", "a", arr(1, 2), "c"),
    arr(),
    arr(H, H),
    arr(3, 1, 2, H, U),
]
likes = [
    {"obj": {"length": 3, "0": "a", "1": "b", "2": "c"}},
    {"obj": {"length": 2, "0": 1}},
    {"obj": {"length": "2", "0": "x", "1": "y"}},
]
for a in samples + likes:
    add("arr-join", "Array.prototype.join", a, [])
    add("arr-join", "Array.prototype.join", a, ["-"])
    add("arr-join", "Array.prototype.join", a, [""])
    add("arr-pop", "Array.prototype.pop", a, [], "both")
    add("arr-push", "Array.prototype.push", a, [7, U], "both")
    add("arr-reverse", "Array.prototype.reverse", a, [], "this")
    add("arr-shift", "Array.prototype.shift", a, [], "both")
    for s in ([0], [1], [-2], [1, 2], [-3, -1], [5], [0, 10], [2, 1], [NAN], [1.7], [-1.5, 3]):
        add("arr-slice", "Array.prototype.slice", a, s)
    for s in ([1, 1], [0, 0, "x"], [1, 0, "x", "y"], [-1, 1], [0, 2, "z"], [1], [1, 5, "q"], [-9, 1], [2, -1, "n"]):
        add("arr-splice", "Array.prototype.splice", a, s, "both")
    add("arr-toLocaleString", "Array.prototype.toLocaleString", a, [])
for a in samples:
    add("arr-concat", "Array.prototype.concat", a, [arr(4, H, 5)])
    add("arr-concat", "Array.prototype.concat", a, ["s", arr(arr(6))])
    add("arr-sort", "Array.prototype.sort", a, [], "this")
    add("arr-sort", "Array.prototype.sort", a, [cb("numAsc")], "this")
    add("arr-sort", "Array.prototype.sort", a, [cb("numDesc")], "this")
    add("arr-every", "Array.prototype.every", a, [cb("gt1")])
    add("arr-some", "Array.prototype.some", a, [cb("gt1")])
    add("arr-forEach", "Array.prototype.forEach", a, [cb("trace")])
    add("arr-map", "Array.prototype.map", a, [cb("double")])
    add("arr-map", "Array.prototype.map", a, [cb("trace")])
    add("arr-filter", "Array.prototype.filter", a, [cb("gt1")])
    add("arr-reduce", "Array.prototype.reduce", a, [cb("trace"), "init"])
    add("arr-reduceRight", "Array.prototype.reduceRight", a, [cb("trace"), "init"])
for a in (arr(1, 2, 3), arr(5), arr(1, H, 3)):
    add("arr-reduce", "Array.prototype.reduce", a, [cb("trace")])
    add("arr-reduceRight", "Array.prototype.reduceRight", a, [cb("trace")])
for name in ("every", "some", "forEach", "map", "filter", "reduce", "reduceRight"):
    add("arr-" + name, "Array.prototype." + name, arr(1), [])
    add("arr-" + name, "Array.prototype." + name, arr(1), [5])
add("arr-reduce", "Array.prototype.reduce", arr(), [cb("trace")])
add("arr-reduceRight", "Array.prototype.reduceRight", arr(), [cb("trace")])
add("arr-sort", "Array.prototype.sort", arr(3, 1), [U])
add("arr-sort", "Array.prototype.sort", arr(10, 9, 1, 100), [], "this")
add("arr-sort", "Array.prototype.sort", arr("é", "z", "a", "Z"), [], "this")
for args in ([], [3], [3, 4], ["a"], [0], [U, U]):
    add("arr-ctor", "Array", U, args)
add("arr-ctor", "Array", U, [-1])
add("arr-isArray", "Array.isArray", U, [arr(1)])
add("arr-concat", "Array.prototype.concat", arr(1, H, 2), [3])
add("arr-concat", "Array.prototype.concat", arr(), [1.5, True, None])
add("arr-join", "Array.prototype.join", arr(1, 2), [U])
add("arr-join", "Array.prototype.join", arr(1, 2), [None])

# --- String.prototype ---------------------------------------------------------------------------
texts = ["abc", "", "h\u00e9llo w\u00f6rld", {"u16": [0x61, 0xD83D, 0xDE00, 0x62]}, {"u16": [0xD800, 0x41, 0xDC00]},
         "a,b,,c", "  \t trim \u00a0\n", "axbx"]
positions = [0, 1, -1, 2.5, NAN, 100, INF, NINF, U, "2"]
for t in texts:
    for p in positions:
        add("str-charAt", "String.prototype.charAt", t, [p])
        add("str-charCodeAt", "String.prototype.charCodeAt", t, [p])
    for a in ([], [1], [-2], [1, 3], [3, 1], [NAN, 2], [0, -1], [-100, 100], [1, U], [2.9, INF]):
        add("str-slice", "String.prototype.slice", t, a)
        add("str-substring", "String.prototype.substring", t, a)
    for a in (["b"], ["x", 2], [""], ["", 50], ["b", -5], ["\U0001F600"], [{"u16": [0xDE00]}], ["c", NAN]):
        add("str-indexOf", "String.prototype.indexOf", t, a)
    for a in (["b"], ["x", 2], [""], ["", 1], ["b", -5], ["\U0001F600"], ["a", 0], ["abc", 100]):
        add("str-lastIndexOf", "String.prototype.lastIndexOf", t, a)
    for a in ([","], [",", 2], [""], ["b"], ["xyz"], [",", 0]):
        add("str-split", "String.prototype.split", t, a)
    for name in ("toLowerCase", "toUpperCase", "trim", "toString", "valueOf"):
        add("str-" + name, "String.prototype." + name, t, [])
    add("str-concat", "String.prototype.concat", t, ["!", 5, None])
    add("str-replace", "String.prototype.replace", t, ["b", "[$&|$$|$1|$`|$']"])
    add("str-replace", "String.prototype.replace", t, ["x", "Y"])
    add("str-replace", "String.prototype.replace", t, ["", "^"])
    add("str-replace", "String.prototype.replace", t, ["c", {"fn": 42}])
    add("str-localeCompare", "String.prototype.localeCompare", t, ["abc"])
add("str-split", "String.prototype.split", "a,b,,c", [])
add("str-split", "String.prototype.split", "a,b,,c", [",", U])
add("str-split", "String.prototype.split", "", [""])
add("str-split", "String.prototype.split", "", [","])
add("str-upper", "String.prototype.toUpperCase", "stra\u00dfe", [])
add("str-upper", "String.prototype.toUpperCase", "\u0101\u03c3\u0444z", [])
add("str-lower", "String.prototype.toLowerCase", "\u0100\u03a3\u0424Z\u0130", [])
add("str-trim", "String.prototype.trim", "\u000b x \ufeff", [])
add("str-trim", "String.prototype.trim", "\u2028\u2029 \r\n", [])
for codes in ([0xD83D, 0xDE00], [0xD83D, 0x41], [0x7F], [0xE000, 0x41], [65, 0, 66], [65.9, -1, 65536 + 66],
              [NAN, INF], ["66"], [0xDC00, 0xD800], []):
    add("str-fromCharCode", "String.fromCharCode", U, codes)
for args in ([], [5], [None], [arr(1, 2)], [U], [{"u16": [0xD800]}]):
    add("str-String", "String", U, args)

# --- Number.prototype -------------------------------------------------------------------------------
awkward = [0, NEG0, 1, -1, 255, -255.5, 0.5, 1.005, 123.456, 1e21, 1e-7, -1e21, 5e-324, 2.2250738585072014e-308,
           1.7976931348623157e308, NAN, INF, NINF, 0.1, 1e20, 12345, 0.000001234, 25, 999.9999]
for x in awkward:
    for r in range(2, 37):
        if r in (2, 8, 10, 16, 36) or x in (255, -255.5, 0.5, 12345):
            add("num-toString", "Number.prototype.toString", x, [r])
    for d in list(range(0, 21)) + [U]:
        add("num-toFixed", "Number.prototype.toFixed", x, [d])
    for d in range(0, 21):
        add("num-toExponential", "Number.prototype.toExponential", x, [d])
    for p in list(range(1, 21)) + [U]:
        add("num-toPrecision", "Number.prototype.toPrecision", x, [p])
    add("num-toString", "Number.prototype.toString", x, [])
    add("num-valueOf", "Number.prototype.valueOf", x, [])
for bad in (-1, 21, 100):
    add("num-toFixed", "Number.prototype.toFixed", 1, [bad])
    add("num-toExponential", "Number.prototype.toExponential", 1, [bad])
    add("num-toPrecision", "Number.prototype.toPrecision", 1, [bad + 1 if bad < 0 else bad])
add("num-toPrecision", "Number.prototype.toPrecision", 1, [0])
for r in (1, 37, 0):
    add("num-toString", "Number.prototype.toString", 255, [r])
add("num-toString", "Number.prototype.toString", 255, [16, 1])
add("num-toString", "Number.prototype.toString", 255, [U])
for args in ([], ["12"], [" 0x1f "], [U], [None], [True], ["x"]):
    add("num-Number", "Number", U, args)
add("bool-toString", "Boolean.prototype.toString", True, [])
add("bool-toString", "Boolean.prototype.toString", False, [])
add("bool-valueOf", "Boolean.prototype.valueOf", True, [])
add("bool-toString", "Boolean.prototype.toString", 5, [])

# --- Math -----------------------------------------------------------------------------------------
values = [0, NEG0, 1, -1, 0.5, -0.5, 1.5, 2.5, -2.5, 3.5, 1e300, -1e-300, NAN, INF, NINF, 3e9, 0.49999999999999994, "7", U]
for x in values:
    for f in ("abs", "ceil", "floor", "sqrt", "round"):
        add("math-" + f, "Math." + f, U, [x])
for f in ("abs", "ceil", "sqrt", "round", "max", "min", "pow", "atan2", "sin"):
    add("math-" + f, "Math." + f, U, [])
specials = [NAN, 0, NEG0, 1, -1, 0.5, -0.5, 2, -2, 3, -3, 1 / 3, INF, NINF, -8]
for x in specials:
    for y in specials:
        add("math-pow", "Math.pow", U, [x, y])
for args in ([1, NAN, 3], [1, 2, 3], [NEG0, 0], [0, NEG0], ["5", 4], [INF, NINF], [-1]):
    add("math-max", "Math.max", U, args)
    add("math-min", "Math.min", U, args)

# Rows added later go last, so that the ids above (which deviations.json names) stay put.
for t in texts:
    for a in (["a", -5], ["c", NAN], ["", -3], ["b", INF], ["c", U], ["a", NINF]):
        add("str-lastIndexOf", "String.prototype.lastIndexOf", t, a)

# Array results written out element by element ("value"), with positions and counts at the
# edges: negative, fractional, NaN, infinite, beyond the length, missing or undefined.
edges = [0, 1, -1, 2.5, -2.5, NAN, INF, NINF, 100, -100, U, "1", None, True]
for a in (arr(1, 2, 3, 4), arr(1, H, 3), arr()):
    for s in edges:
        add("arr-slice-v", "Array.prototype.slice", a, [s], "value")
        add("arr-slice-v", "Array.prototype.slice", a, [0, s], "value")
        add("arr-indexOf", "Array.prototype.indexOf", a, [3, s])
        add("arr-indexOf", "Array.prototype.indexOf", a, [1, s])
        add("arr-lastIndexOf", "Array.prototype.lastIndexOf", a, [3, s])
        add("arr-lastIndexOf", "Array.prototype.lastIndexOf", a, [1, s])
        add("arr-splice-v", "Array.prototype.splice", a, [s, 1], "value")
        add("arr-splice-v", "Array.prototype.splice", a, [1, s], "both")
        add("arr-splice-v", "Array.prototype.splice", a, [s, 2, "x"], "both")
for a in samples:
    add("arr-concat-v", "Array.prototype.concat", a, [arr(4, H, 5), 6], "value")
    add("arr-map-v", "Array.prototype.map", a, [cb("double")], "value")
    add("arr-filter-v", "Array.prototype.filter", a, [cb("gt1")], "value")
    add("arr-reverse-v", "Array.prototype.reverse", a, [], "value")
    add("arr-sort-v", "Array.prototype.sort", a, [], "value")
    add("arr-unshift", "Array.prototype.unshift", a, ["u", U], "both")
    add("arr-indexOf", "Array.prototype.indexOf", a, [U])
    add("arr-lastIndexOf", "Array.prototype.lastIndexOf", a, [U])
for a in likes:
    add("arr-concat-v", "Array.prototype.concat", a, [arr(4, H, 5), 6], "value")
    add("arr-reverse-v", "Array.prototype.reverse", a, [], "value")
for args in ([1.5], [NAN], [INF], [-0.5], [4294967295], [4294967296], ["x", "y"], [arr(1)], [None]):
    add("arr-ctor-v", "Array", U, args, "value")
add("arr-join", "Array.prototype.join", arr(arr(1, arr(2, 3)), arr(), H, U, None, "s"), [";"])
add("arr-join", "Array.prototype.join", arr(arr(1, arr(2, 3)), arr(), "s"), [])
add("arr-sort-v", "Array.prototype.sort", arr(U, 3, H, 1, U, 2, H), [], "value")
add("arr-sort-v", "Array.prototype.sort", arr("b", U, "a", None, "n"), [], "value")
add("arr-sort-v", "Array.prototype.sort", arr(-1, -2, 0, NEG0, 10, 9, 1e21, 1e-7), [], "value")
add("arr-sort-v", "Array.prototype.sort", arr(3, 1, 2, 5, 4, 1, 3), [cb("numAsc")], "value")
add("arr-reverse-v", "Array.prototype.reverse", arr(H, 1, H, H, 2), [], "value")
add("arr-reverse-v", "Array.prototype.reverse", arr(H, H, H, 1), [], "value")

# Strings: the methods and arguments not covered above.
stexts = ["abc", "", "a,b,,c", {"u16": [0x61, 0xD83D, 0xDE00, 0x62]}, "h\u00e9llo"]
for t in stexts:
    for p in edges:
        add("str-indexOf", "String.prototype.indexOf", t, ["b", p])
        add("str-indexOf", "String.prototype.indexOf", t, ["", p])
        add("str-lastIndexOf", "String.prototype.lastIndexOf", t, ["b", p])
        add("str-lastIndexOf", "String.prototype.lastIndexOf", t, ["", p])
        add("str-slice", "String.prototype.slice", t, [p])
        add("str-slice", "String.prototype.slice", t, [0, p])
        add("str-substring", "String.prototype.substring", t, [p])
        add("str-substring", "String.prototype.substring", t, [1, p])
        add("str-charAt", "String.prototype.charAt", t, [p])
        add("str-split-v", "String.prototype.split", t, [",", p], "value")
    add("str-split-v", "String.prototype.split", t, [","], "value")
    add("str-split-v", "String.prototype.split", t, ["b"], "value")
    add("str-split-v", "String.prototype.split", t, ["abc"], "value")
    add("str-split-v", "String.prototype.split", t, [",", 4294967295], "value")
    add("str-split-v", "String.prototype.split", t, [",", 4294967297], "value")
    add("str-split-v", "String.prototype.split", t, [",", -4294967295], "value")
for r in ("$", "$$", "$$$", "$&$&", "$`", "$'", "$0", "$1", "$01", "$10", "$<x>", "x$", "$&$", "a$$b$"):
    add("str-replace", "String.prototype.replace", "xaby", ["ab", r])
    add("str-replace", "String.prototype.replace", "ab", ["ab", r])
add("str-replace", "String.prototype.replace", "aaa", ["a", "b"])
add("str-replace", "String.prototype.replace", "abc", [U, "x"])
add("str-replace", "String.prototype.replace", "aundefinedb", [U, "x"])
add("str-replace", "String.prototype.replace", "anullb", [None, U])
add("str-replace", "String.prototype.replace", "a5b", [5, 6])
add("str-replace", "String.prototype.replace", "abc", [])
add("str-replace", "String.prototype.replace", "abc", ["b"])
for codes in ([1e10], [-65], [4294967296 + 65], [-1.5], [65536.5], [-65536], [65.5, 66.99], [None, True], ["0x41"],
              [{"u16": [0x41]}], [0xFFFF], [0xFFFE, 0x41], [0xDBFF, 0xDFFF], [0xD800]):
    add("str-fromCharCode", "String.fromCharCode", U, codes)
for t in ("abc", {"u16": [0xD83D, 0xDE00]}):
    for p in (0, 1, 2, 3, -1, 0.9, -0.9, NAN, INF, U, "1", None, True, 4294967296, -4294967295):
        add("str-charCodeAt", "String.prototype.charCodeAt", t, [p])
for args in ([], [U], [None], [1, 2], [arr(1, 2)], [{"obj": {}}]):
    add("str-concat", "String.prototype.concat", "x", args)
add("str-toString", "String.prototype.toString", 5, [])
add("str-trim", "String.prototype.trim", "", [])
add("str-trim", "String.prototype.trim", " \t\n\r\f ", [])
add("str-trim", "String.prototype.trim", {"u16": [0x20, 0x2003, 0x41, 0x3000, 0x20]}, [])
add("str-toLowerCase", "String.prototype.toLowerCase", 5, [])
add("str-indexOf", "String.prototype.indexOf", "aundefined", [])
add("str-lastIndexOf", "String.prototype.lastIndexOf", "aundefined", [])
add("str-lastIndexOf", "String.prototype.lastIndexOf", "abcabc", ["abc", U])
add("str-lastIndexOf", "String.prototype.lastIndexOf", "abcabc", ["abc", "x"])
add("str-lastIndexOf", "String.prototype.lastIndexOf", "abcabc", ["abc", None])
add("str-lastIndexOf", "String.prototype.lastIndexOf", "abcabc", ["abc", True])

# Numbers: fraction digits and radices that are not plain integers, and texts for Number().
for x in (1.5, -2.25, 123.456, 0, 1e21):
    for d in (2.5, -0.5, NAN, "3", None, True, INF, NINF, 20.9, 21, -1):
        add("num-toFixed", "Number.prototype.toFixed", x, [d])
        add("num-toExponential", "Number.prototype.toExponential", x, [d])
        add("num-toPrecision", "Number.prototype.toPrecision", x, [d])
    for r in (2.5, "16", NAN, INF, 36.9, 1.9, None, True):
        add("num-toString", "Number.prototype.toString", x, [r])
    add("num-toExponential", "Number.prototype.toExponential", x, [])
    add("num-toExponential", "Number.prototype.toExponential", x, [U])
for t in ("0x1F", "0X1f", " 12 ", "1e", "1e+", "1e-2", "Infinity", "-Infinity", "+Infinity", "infinity", "+5", "-5",
          ".5", "5.", ".", "", "  ", "\n\t", "0x", "1_000", "00012", "-0x10", "+0x10", "0x1g", "1e1000", "-1e1000",
          "1.2.3", "12abc", "  +.5e1  ", "-0", "-", "+", "0.0000001", "1e-400", "\u00a012\u00a0", "\ufeff5",
          "\u20285\u2029", "5\u0000", "0xFFFFFFFF", "0x100000000", "9007199254740993", "1e21", "0e5", "-.e1",
          "Infinityx", "NaN"):
    add("num-Number", "Number", U, [t])
for args in ([arr()], [arr(5)], [arr(1, 2)], [{"obj": {}}], [{"obj": {"valueOf": {"fn": "7"}}}], [NEG0], ["-0"]):
    add("num-Number", "Number", U, args)

# Math functions with the special values.
for f in ("exp", "log", "tan", "cos", "sin", "acos", "asin", "atan"):
    for x in (0, NEG0, 1, -1, 0.5, NAN, INF, NINF, 2, 1e300, "3", U, None, True):
        add("math-" + f, "Math." + f, U, [x])
for x in (NEG0, -0.5, -0.4, 0.4, -1.5, 1e300, -1e300, NINF, INF, NAN, -1e-300):
    for f in ("floor", "ceil", "round"):
        add("math-" + f, "Math." + f, U, [x])
for y in (0, NEG0, 1, -1, INF, NINF, NAN):
    for x in (0, NEG0, 1, -1, INF, NINF, NAN):
        add("math-atan2", "Math.atan2", U, [y, x])
for args in ([U], [None], ["x"], [NAN, U], [arr()], [1, "2", None]):
    add("math-max", "Math.max", U, args)
    add("math-min", "Math.min", U, args)

# Date.UTC with fields out of range.
for args in ([2000, 0], [2000, 0, 1], [2000, 13, 1], [2000, -1, 1], [2000, 0, 0], [2000, 1, 29], [2001, 1, 29],
             [2000, 0, 1, 25, 61, 61, 1001], [2000, 0, 1, -1, -1, -1, -1], [99, 0], [100, 0], [-1, 0], [0, 0],
             [1970, 0, 1, 0, 0, 0, 0.9], [1970, 0, 1, 0, 0, 0, -0.9], [1970, 0, 1.9], [1970, 0.9, 1],
             [275760, 8, 13], [275760, 8, 13, 0, 0, 0, 1], [-271821, 3, 20], [-271821, 3, 19, 23, 59, 59, 999],
             [NAN, 0], [2000, NAN], [2000, 0, INF], [1e20, 0], [2000, 1e20], ["2000", "1", "2"], [2000, 0, 1, 0, 0, 0, 0, 99],
             [1900, 1, 29], [2100, 1, 29], [2400, 1, 29], [1969, 11, 31, 23, 59, 59, 999], [-1e-300, 0], [99.5, 0],
             [2000, 11.5, 31.5], [1582, 9, 4], [-0.5, 0], [-0.9, 5], [99.9, 0], [0.5, 0], [100.5, 0], [-1.5, 0]):
    add("date-UTC", "Date.UTC", U, args)

# JSON.parse of edge texts and JSON.stringify of values that are not plain objects.
for t in ("5", " 5 ", "-5.5e2", "\"a\\u0041\\n\"", "true", "null", "[]", "[1,[2,[3]]]", "[1,2", "{}", "\"\\ud83d\\ude00\"",
          "1e400", "-0", "0.1", "\"\\u0000x\"", "[1,]", "01", "+1", ".5", "NaN", "Infinity", "'a'", "[1 2]", "\"\t\"",
          "[\"a\",\"b\"]", "[null,true,false]", "1.7976931348623157e308", "5e-324", "123456789012345678901234567890",
          "9007199254740993", "-9223372036854775809", "9223372036854775807", "18446744073709551616",
          "-99999999999999999999", "[99999999999999999999, -123456789012345678901234]", "1234567890123456789012e2",
          "\"99999999999999999999\""):
    add("json-parse-v", "JSON.parse", U, [t], "value")
for v in (5, -0.5, NEG0, NAN, INF, "a\"b\\c\n\u0001\u007f\u2028", {"u16": [0xD83D, 0xDE00]}, {"u16": [0xD800]}, True, None,
          arr(), arr(1, "a", None, True), arr(U, H, NAN), arr(arr(arr())), 1e21, 1e-7, 0.1, 123456789012, -1e300,
          2 ** 53 + 2, 4294967296, 1.5e-10, U, arr(NEG0, 1), {"obj": {"z": NEG0}}, arr({"obj": {"a": arr(NEG0)}})):
    add("json-stringify", "JSON.stringify", U, [v])

with open(os.path.join(HERE, "library.json"), "w") as f:
    json.dump(rows, f, indent=0)
print(len(rows), "rows")
