// The ES5 reference for the engine's object model: reads a file of rows (a JSON array) and
// prints one canonical line per row, "ID<TAB>RESULT", exactly as build/tools/jseval does.
//
// Values in rows: a JSON number is a double; {"f64":"16 hex digits"} a double by its bits;
// {"i32":n} and {"i64":"n"} the engine's integer kinds (plain numbers here); a JSON string, or
// {"u16":[units]} for any UTF-16 text (lone surrogates too); true/false; null;
// {"t":"undefined"}; {"t":"hole"} (an array element that is absent); {"arr":[...],"props":{}}
// an array; {"obj":{name:value},"proto":value} an object (without "proto" its prototype is
// Object.prototype); {"fn":value} a function that returns value (so {"obj":{"valueOf":{"fn":5}}}
// is an object whose valueOf gives 5); {"cb":name} one of the named callbacks below.
//
// Rows: {"id","conv":"ToNumber|ToString|ToInt32|ToUint32|ToBoolean|ToInteger","v"};
// {"id","op":"< > <= >= == != === !== + - * / % & | ^ << >> >>> in","a","b"};
// {"id","callee":"Array.prototype.indexOf","this","args":[...],"show":"result|this|both|value"}
// ("value" is the result with an array's elements written out);
// {"id","seq":array or object,"ops":[["set",key,value],["get",key],["del",key],["len"],
// ["setlen",n]]}: the results of get, len and del, then the object's final elements;
// {"id","internal":"@@typeof@@|@@new@@|@@instanceof@@|@@NewArray@@|@@NewObject@@","args",
// "props":[names]}: the construct compiled code calls that built-in for (new args[0](...rest),
// args[1] instanceof args[0], an array or object literal), then the named properties of its
// result; {"id","forin":value}: the names for (k in value) visits, as "keys:[...]".
// {"global":"TypeError"} is a value found from the global object by its path.
//
// Results: "num:NaN" or "num:0x" + the double's 16 hex digits; "str:" + the UTF-16 units with
// everything outside printable ASCII (and \ ") as \uXXXX; "bool:true|false"; "undefined";
// "null"; "hole"; "object"; "arr:[...]" (at most 32 elements, then "+" and the count of the rest); "throw:" + the error's name.
import { readFileSync } from "node:fs";

const rows = JSON.parse(readFileSync(process.argv[2], "utf8"));

// Named callbacks of the library rows; tools/jseval has the same set as natives.
const callbacks = {
  double: (x) => Number(x) * 2,
  gt1: (x) => x > 1,
  trace: (a, b) => String(a) + ":" + String(b),
  numAsc: (a, b) => Number(a) - Number(b),
  numDesc: (a, b) => Number(b) - Number(a),
};

function decode(v) {
  if (v === null || typeof v === "boolean" || typeof v === "number" || typeof v === "string") return v;
  if (Array.isArray(v)) throw new Error("bare array in row: use {arr:[...]}");
  if ("f64" in v) return new DataView(Uint8Array.from(Buffer.from(v.f64, "hex")).buffer).getFloat64(0);
  if ("i32" in v) return v.i32 | 0;
  if ("i64" in v) return Number(BigInt(v.i64));
  if ("u16" in v) return String.fromCharCode(...v.u16);
  if ("t" in v) {
    if (v.t === "undefined") return undefined;
    throw new Error("bad value " + JSON.stringify(v));
  }
  if ("cb" in v) return callbacks[v.cb];
  if ("global" in v) return resolve(v.global);
  if ("fn" in v) {
    const r = v.fn;
    return function () { return decode(r); };
  }
  if ("arr" in v) {
    const a = [];
    v.arr.forEach((e, i) => {
      if (e !== null && typeof e === "object" && e.t === "hole") { a.length = i + 1; return; }
      a[i] = decode(e);
    });
    a.length = v.arr.length;
    for (const [k, x] of Object.entries(v.props || {})) a[k] = decode(x);
    return a;
  }
  if ("obj" in v) {
    const proto = "proto" in v ? decode(v.proto) : Object.prototype;
    const o = Object.create(proto);
    for (const [k, x] of Object.entries(v.obj)) o[k] = decode(x);
    return o;
  }
  throw new Error("bad value " + JSON.stringify(v));
}

function text(s) {
  let out = "";
  for (let i = 0; i < s.length; ++i) {
    const u = s.charCodeAt(i);
    out += u >= 0x20 && u < 0x7f && u !== 0x5c && u !== 0x22 ? s[i] : "\\u" + u.toString(16).padStart(4, "0");
  }
  return out;
}

function canon(x) {
  switch (typeof x) {
    case "number": {
      if (Number.isNaN(x)) return "num:NaN";
      const view = new DataView(new ArrayBuffer(8));
      view.setFloat64(0, x);
      return "num:0x" + view.getBigUint64(0).toString(16).padStart(16, "0");
    }
    case "string": return "str:" + text(x);
    case "boolean": return "bool:" + x;
    case "undefined": return "undefined";
    default:
      if (x === null) return "null";
      return "object";
  }
}

// At most kShown elements are printed, then the count of the rest.
const kShown = 32;
function canonArray(a) {
  const parts = [];
  for (let i = 0; i < a.length && i < kShown; ++i) parts.push(i in a ? canon(a[i]) : "hole");
  if (a.length > kShown) parts.push("+" + (a.length - kShown));
  return "arr:[" + parts.join(",") + "]";
}

// Stores and deletes in sloppy mode, as ES5 code without "use strict" runs them (this module
// itself is strict): a refused store or delete answers quietly instead of throwing.
const sloppySet = new Function("o", "k", "v", "o[k] = v;");
const sloppyDelete = new Function("o", "k", "return delete o[k];");

const operators = {
  "<": (a, b) => a < b, ">": (a, b) => a > b, "<=": (a, b) => a <= b, ">=": (a, b) => a >= b,
  "==": (a, b) => a == b, "!=": (a, b) => a != b, "===": (a, b) => a === b, "!==": (a, b) => a !== b,
  "+": (a, b) => a + b, "-": (a, b) => a - b, "*": (a, b) => a * b, "/": (a, b) => a / b,
  "%": (a, b) => a % b, "&": (a, b) => a & b, "|": (a, b) => a | b, "^": (a, b) => a ^ b,
  "<<": (a, b) => a << b, ">>": (a, b) => a >> b, ">>>": (a, b) => a >>> b, "in": (a, b) => a in b,
};

const conversions = {
  ToNumber: (v) => Number(v), ToString: (v) => String(v), ToInt32: (v) => v | 0,
  ToUint32: (v) => v >>> 0, ToBoolean: (v) => !!v,
  ToInteger: (v) => { const n = Number(v); return Number.isNaN(n) ? 0 : n === 0 || !Number.isFinite(n) ? n : Math.trunc(n); },
};

function resolve(path) {
  return path.split(".").reduce((o, k) => o[k], globalThis);
}

function evaluate(row) {
  if ("conv" in row) return canon(conversions[row.conv](decode(row.v)));
  if ("op" in row) return canon(operators[row.op](decode(row.a), decode(row.b)));
  if ("callee" in row) {
    const self = decode(row.this === undefined ? { t: "undefined" } : row.this);
    const r = resolve(row.callee).apply(self, (row.args || []).map(decode));
    const show = row.show || "result";
    const shown = (x) => (Array.isArray(x) ? canonArray(x) : canon(x));
    if (show === "result") return canon(r);
    if (show === "value") return shown(r);
    if (show === "this") return shown(self);
    return canon(r) + " " + shown(self);
  }
  if ("internal" in row) {
    const a = (row.args || []).map(decode);
    const internals = {
      "@@typeof@@": () => typeof a[0],
      "@@new@@": () => new a[0](...a.slice(1)),
      "@@instanceof@@": () => a[1] instanceof a[0],
      "@@NewArray@@": () => [...a],
      "@@NewObject@@": () => {
        const o = {};
        for (let i = 0; i < a.length; i += 2) o[String(a[i])] = a[i + 1];
        return o;
      },
    };
    const r = internals[row.internal]();
    let out = Array.isArray(r) ? canonArray(r) : canon(r);
    for (const name of row.props || []) out += ";" + (Array.isArray(r[name]) ? canonArray(r[name]) : canon(r[name]));
    return out;
  }
  if ("forin" in row) {
    const keys = [];
    for (const k in decode(row.forin)) keys.push(canon(k));
    return "keys:[" + keys.join(",") + "]";
  }
  if ("seq" in row) {
    const o = decode(row.seq);
    const out = [];
    for (const [what, k, v] of row.ops) {
      if (what === "set") sloppySet(o, decode(k), decode(v));
      else if (what === "get") out.push(canon(o[decode(k)]));
      else if (what === "del") out.push(canon(sloppyDelete(o, decode(k))));
      else if (what === "len") out.push(canon(o.length));
      else if (what === "setlen") sloppySet(o, "length", decode(k));
    }
    out.push(Array.isArray(o) ? canonArray(o) : "object");
    return out.join(";");
  }
  throw new Error("unknown row " + JSON.stringify(row));
}

const lines = [];
for (const row of rows) {
  let result;
  try {
    result = evaluate(row);
  } catch (e) {
    result = "throw:" + (e && e.name ? e.name : "Error");
  }
  lines.push(row.id + "\t" + result);
}
process.stdout.write(lines.join("\n") + "\n");
