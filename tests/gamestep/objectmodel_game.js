// The JavaScript the object-model fixture game's assembly is written from. Prints one line per
// global the game stores, in the order the test reads them.
function method(k) { return arguments.length * 100 + k + this.base; }
function Thing(v) { this.base = v; }
var t = new Thing(40);
t.m = method;
var called = t.m(2, 3);
var o = {a: 1, b: 20};
var total = 0;
for (var k in o) total += o[k];
var caught, e;
try {
    throw new TypeError("bad " + typeof t);
    caught = "not thrown";
} catch (x) {
    e = x;
    caught = e.name + ":" + e.message;
}
var isError = e instanceof Error;
var isThing = t instanceof Thing;
var kind = typeof t.m;
for (const v of [called, total, caught, isError, isThing, kind]) console.log(String(v));
