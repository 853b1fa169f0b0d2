// json_encode and json_decode against Python's json module: random nested maps and lists go
// out and are read by json.loads; texts made by json.dumps come in and are compared, by a
// canonical description, with what the engine's rules make of them.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>
#include "core/array.h"
#include "core/ds_list.h"
#include "core/ds_map.h"
#include "core/ds_tables.h"
#include "files/json_glue.h"
#include "files/json_parse.h"
#include "support/builtin_call.h"

namespace {

// The random model both directions share: the same seed gives the same structures.
const char* kModel = R"PY(
import json, random, sys, binascii
def rand_text(r):
    pool = ['a', 'Z', ' ', '"', '\\', '/', '\n', '\t', '\x01', '\x7f', 'é', '漢', '😀', '{', '}', ':', ',']
    return ''.join(r.choice(pool) for _ in range(r.randint(0, 8)))
def rand_real(r):
    return r.choice([0.0, -0.0, 1.0, -3.0, 0.1, 1e-7, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
                     -1e300, 123456789.125, 1e21, 1e-5, r.uniform(-1e6, 1e6), r.random() * 1e-200])
def rand_value(r, depth):
    k = r.randint(0, 9 if depth < 4 else 5)
    if k <= 2: return rand_real(r)
    if k <= 5: return rand_text(r)
    if k <= 7: return rand_map(r, depth + 1)
    return [rand_value(r, depth + 1) for _ in range(r.randint(0, 4))]
def rand_map(r, depth):
    out = {}
    for _ in range(r.randint(0, 5)):
        out[rand_text(r) + str(len(out))] = rand_value(r, depth)
    return out
)PY";

std::string Canon(const RValue& v);

std::string RealText(double d)
{
    char text[64];
    snprintf(text, sizeof text, "%.17g", d);
    return std::string("r") + text;
}

std::string MapCanon(int32_t index)
{
    CDS_Map* map = Ds_Maps().Get(index);
    if (!map) return "?";
    std::vector<std::pair<std::string, std::string>> items;
    map->ForEach([&](DsMapEntry& e) {
        const char* key = Value_GetCString(e.key);
        items.emplace_back(Hex_Encode(key ? key : ""), Canon(e.value));
    });
    std::sort(items.begin(), items.end());
    std::string out = "{";
    for (auto& [k, v] : items) out += k + ":" + v + ",";
    return out + "}";
}

std::string Canon(const RValue& v)
{
    if (v.kind & KIND_MARK_MAP) return MapCanon(int32_t(v.real));
    if (v.kind & KIND_MARK_LIST) {
        CDS_List* list = Ds_Lists().Get(int64_t(v.real));
        if (!list) return "?";
        std::string out = "[";
        for (int32_t i = 0; i < list->Size(); ++i) out += Canon(list->Items()[i]) + ",";
        return out + "]";
    }
    switch (Value_Kind(v)) {
    case VALUE_REAL: return RealText(v.real);
    case VALUE_STRING: return "s" + Hex_Encode(Value_GetCString(v) ? std::string(Value_GetCString(v), size_t(v.str->size)) : "");
    case VALUE_UNDEFINED: return "u";
    default: return "k" + std::to_string(Value_Kind(v));
    }
}

// The Python side of the same description, with the decoding rules: booleans and integers
// become reals, null is undefined in an object and the real 0 in an array.
const char* kCanon = R"PY(
def hexs(s): return binascii.hexlify(s.encode('utf-8')).decode()
def canon(v, in_array=False):
    if v is None: return 'r0' if in_array else 'u'
    if isinstance(v, bool): return 'r%.17g' % (1.0 if v else 0.0)
    if isinstance(v, (int, float)): return 'r%.17g' % float(v)
    if isinstance(v, str): return 's' + hexs(v)
    if isinstance(v, list): return '[' + ''.join(canon(x, True) + ',' for x in v) + ']'
    items = sorted((hexs(k), canon(x)) for k, x in v.items())
    return '{' + ''.join(k + ':' + x + ',' for k, x in items) + '}'
)PY";

struct JsonTest : testing::Test {
    BuiltinCaller call;
    void TearDown() override
    {
        Ds_Maps().Reset();
        Ds_Lists().Reset();
    }
    double Decode(const std::string& text) { return call.Real("json_decode", {Str(text.c_str())}); }
};

// Builds the structure of a build script line by line: "M id", "L id", "K map keyhex kind x",
// "A list kind x" (kinds r: hex-float real, s: hex text, m: map id, l: list id).
int32_t Build(const std::vector<std::string>& lines)
{
    std::map<std::string, int32_t> maps, lists;
    int32_t root = -1;
    for (const std::string& line : lines) {
        std::vector<std::string> f = Fields(line);
        if (f[0] == "M") {
            maps[f[1]] = DsMap_Create();
            if (root < 0) root = maps[f[1]];
        } else if (f[0] == "L") {
            lists[f[1]] = DsList_Create();
        } else if (f[0] == "K" || f[0] == "A") {
            bool toMap = f[0] == "K";
            const std::string& kind = f[toMap ? 3 : 2];
            const std::string& x = f[toMap ? 4 : 3];
            RValue value = Value_Undefined();
            if (kind == "r") value = Value_Real(strtod(x.c_str(), nullptr));
            else if (kind == "s") Value_FromCString(value, Hex_Decode(x).c_str());
            else if (kind == "m") { value = Value_Real(maps.at(x)); value.kind |= KIND_MARK_MAP; }
            else { value = Value_Real(lists.at(x)); value.kind |= KIND_MARK_LIST; }
            if (toMap) {
                RValue key = Str(Hex_Decode(f[2]).c_str());
                Ds_Maps().Get(maps.at(f[1]))->Add(key, value);
                Value_Release(key);
            } else {
                Ds_Lists().Get(lists.at(f[1]))->Add(value);
            }
            Value_Release(value);
        }
    }
    return root;
}

TEST_F(JsonTest, random_maps_encode_to_what_python_reads_back)
{
    const std::string builder = std::string(kModel) + R"PY(
ids = [0]
def emit(v):
    ids[0] += 1
    me = str(ids[0])
    if isinstance(v, dict):
        print('M', me)
        for k, x in v.items():
            kind, payload = part(x)
            print('K', me, binascii.hexlify(k.encode()).decode(), kind, payload)
    else:
        print('L', me)
        for x in v:
            kind, payload = part(x)
            print('A', me, kind, payload)
    return me
def part(x):
    if isinstance(x, float): return 'r', x.hex()
    if isinstance(x, str): return 's', binascii.hexlify(x.encode()).decode() or '-'
    return ('m' if isinstance(x, dict) else 'l'), emit(x)
r = random.Random(int(sys.argv[1]) if len(sys.argv) > 1 else SEED)
emit(rand_map(r, 0))
)PY";
    for (int seed = 1; seed <= 12; ++seed) {
        std::string script = builder;
        script.replace(script.find("SEED"), 4, std::to_string(seed));
        std::vector<std::string> lines = Python_Run(script);
        for (std::string& l : lines)
            if (l.size() > 2 && l.substr(l.size() - 2) == " -") l.resize(l.size() - 1);
        ASSERT_FALSE(lines.empty());
        int32_t root = Build(lines);
        std::string text = call.Text("json_encode", {Num(root)});
        std::string check = std::string(kModel) + "r = random.Random(" + std::to_string(seed) + ")\n" +
                            "model = rand_map(r, 0)\n" + "text = binascii.unhexlify('" + Hex_Encode(text) + "').decode()\n" +
                            "print('same' if json.loads(text) == model else 'differs')\n";
        std::vector<std::string> verdict = Python_Run(check);
        ASSERT_EQ(verdict.size(), 1u) << text;
        EXPECT_EQ(verdict[0], "same") << "seed " << seed << ": " << text;
        TearDown();
    }
}

TEST_F(JsonTest, texts_from_json_dumps_decode_to_the_same_structure)
{
    const std::string script = std::string(kModel) + kCanon + R"PY(
for seed in range(1, 16):
    r = random.Random(seed)
    model = rand_map(r, 0)
    # Booleans, integers and nulls too, which only the decoder meets.
    model['flags'] = [True, False, None, 7, -2**40]
    model['none'] = None
    text = json.dumps(model, ensure_ascii=(seed % 2 == 0))
    print(binascii.hexlify(text.encode()).decode(), canon(model))
)PY";
    std::vector<std::string> lines = Python_Run(script);
    ASSERT_EQ(lines.size(), 15u);
    for (const std::string& line : lines) {
        std::vector<std::string> f = Fields(line);
        double index = Decode(Hex_Decode(f[0]));
        ASSERT_GE(index, 0);
        EXPECT_EQ(MapCanon(int32_t(index)), f[1]) << Hex_Decode(f[0]);
    }
}

TEST_F(JsonTest, decoding_edge_cases)
{
    struct Case {
        const char* text;
        const char* canon;
    };
    const Case cases[] = {
        // Plain text is the string value of "default".
        {"hello", "{64656661756c74:s68656c6c6f,}"},
        // An array is wrapped as itself.
        {"[1,2]", "{64656661756c74:[r1,r2,],}"},
        {"  [1, [true]]  ", "{64656661756c74:[r1,[r1,],],}"},
        // Quotes cannot add keys: the whole text is one string.
        {R"(x", "evil" : "1)", "{64656661756c74:s78222c20226576696c22203a202231,}"},
        // A broken object is kept whole as text.
        {"{\"a\":", "{64656661756c74:s7b2261223a,}"},
        {"{}", "{}"},
        // A repeated key keeps its first value, at any depth.
        {R"({"k": 1, "k": 2, "m": {"x": "first", "x": [1]}})", "{6b:r1,6d:{78:s6669727374,},}"},
        // Escapes, surrogate pairs and a lone surrogate.
        {R"({"e": "\u00e9\ud83d\ude00\ud800\n"})", "{65:sc3a9f09f9880efbfbd0a,}"},
    };
    for (const Case& c : cases) {
        double index = Decode(c.text);
        ASSERT_GE(index, 0) << c.text;
        EXPECT_EQ(MapCanon(int32_t(index)), c.canon) << c.text;
    }
    // A real argument is its text with two decimals.
    double index = call.Real("json_decode", {Num(3)});
    EXPECT_EQ(MapCanon(int32_t(index)), "{64656661756c74:s332e3030,}");
}

TEST_F(JsonTest, encoding_edge_cases)
{
    int32_t map = DsMap_Create();
    CDS_Map* m = Ds_Maps().Get(map);
    RValue key = Str("u");
    m->Add(key, Value_Undefined());
    Value_Release(key);
    // Undefined is an empty object; a map holding itself writes null at the repeat.
    RValue self = Value_Real(map);
    self.kind |= KIND_MARK_MAP;
    key = Str("me");
    m->Add(key, self);
    Value_Release(key);
    int32_t list = DsList_Create();
    RValue inList = Value_Real(list);
    inList.kind |= KIND_MARK_LIST;
    Ds_Lists().Get(list)->Add(self);
    key = Str("via");
    m->Add(key, inList);
    Value_Release(key);
    key = Str("tiny");
    m->Add(key, Value_Real(1e-7));
    Value_Release(key);
    std::string text = call.Text("json_encode", {Num(map)});
    std::vector<std::string> out = Python_Run("import json,binascii\nv = json.loads(binascii.unhexlify('" + Hex_Encode(text) +
                                              "').decode())\nprint(v == {'u': {}, 'me': None, 'via': [None], 'tiny': 1e-7})\n");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "True") << text;
    // An index without a map gives no text.
    RValue missing = call.Call("json_encode", {Num(999)});
    EXPECT_EQ(Value_Kind(missing), VALUE_STRING);
    EXPECT_EQ(Value_GetCString(missing), nullptr);
    Value_Release(missing);
}

// A chain of maps, lists or arrays each inside the one before, as a script builds it in a loop:
// json_encode cuts it to null where json_decode stops reading, however long the chain is.
TEST_F(JsonTest, a_chain_of_any_length_is_cut_where_json_decode_stops)
{
    enum Chain { Maps, Lists, Arrays };
    const int length = 100000;
    RValue next = Str("next");
    for (Chain chain : {Maps, Lists, Arrays}) {
        // The root is a map; each structure below it holds the following one as "next" or as
        // its first element.
        RValue tail = Value_Real(0);
        for (int i = 1; i < length; ++i) {
            RValue link = Value_Undefined();
            if (chain == Maps) {
                const int32_t map = DsMap_Create();
                Ds_Maps().Get(map)->Add(next, tail);
                link = Value_Real(map);
                link.kind |= KIND_MARK_MAP;
            } else if (chain == Lists) {
                const int32_t list = DsList_Create();
                Ds_Lists().Get(list)->Add(tail);
                link = Value_Real(list);
                link.kind |= KIND_MARK_LIST;
            } else {
                Value_SetIndexed(link, tail, 0);
            }
            Value_Release(tail);
            Value_Move(tail, link);
        }
        const int32_t root = DsMap_Create();
        Ds_Maps().Get(root)->Add(next, tail);
        Value_Release(tail);

        std::string text = call.Text("json_encode", {Num(root)});
        RValue at = Value_Real(Decode(text));
        ASSERT_GE(at.real, 0) << chain;
        at.kind |= KIND_MARK_MAP;
        int structures = 0;
        for (;;) {
            const RValue* below = nullptr;
            if (at.kind == (VALUE_REAL | KIND_MARK_MAP)) {
                DsMapEntry* e = Ds_Maps().Get(int64_t(at.real))->Find(next);
                below = e ? &e->value : nullptr;
            } else if (at.kind == (VALUE_REAL | KIND_MARK_LIST)) {
                below = Ds_Lists().Get(int64_t(at.real))->GetItem(0);
            } else {
                break;
            }
            ++structures;
            if (!below) break;
            at = *below;
        }
        EXPECT_EQ(structures, JSON_PARSE_MAX_DEPTH) << chain;
        Ds_Maps().Reset();
        Ds_Lists().Reset();
    }
    Value_Release(next);
}

TEST_F(JsonTest, reals_without_json_text_come_back_from_our_own_output)
{
    int32_t map = DsMap_Create();
    const double values[] = {INFINITY, -INFINITY, 1e-7, -0.0, 5e-324};
    for (int i = 0; i < 5; ++i) DsMap_AddReal(map, std::to_string(i).c_str(), values[i]);
    DsMap_AddReal(map, "nan", NAN);
    std::string text = call.Text("json_encode", {Num(map)});
    double back = Decode(text);
    ASSERT_GE(back, 0) << text;
    for (int i = 0; i < 5; ++i) {
        RValue v = call.Call("ds_map_find_value", {Num(back), Str(std::to_string(i).c_str())});
        EXPECT_EQ(v.real, values[i]) << text;
        EXPECT_EQ(std::signbit(v.real), std::signbit(values[i])) << text;
        Value_Release(v);
    }
    RValue nan = call.Call("ds_map_find_value", {Num(back), Str("nan")});
    EXPECT_TRUE(std::isnan(nan.real)) << text;
    Value_Release(nan);
}

// Python keeps JSON integers exact, so each real must come back from json.loads as that very
// real: -0 with its sign, a big whole real not as the integer its shortest digits spell.
TEST_F(JsonTest, python_reads_every_real_back_as_the_same_real)
{
    const double values[] = {-0.0, 0.0, 1.0, -3.0, 123456789.0, 9007199254740992.0, 9007199254740994.0,
                             12345678901234567168.0, -9223372036854775808.0, 1.2345678901234567e26, 1e20, 1e21, 0.5};
    int32_t map = DsMap_Create();
    std::string expected = "[";
    for (size_t i = 0; i < std::size(values); ++i) {
        DsMap_AddReal(map, std::to_string(i).c_str(), values[i]);
        char hex[64];
        snprintf(hex, sizeof hex, "'%a',", values[i]);
        expected += hex;
    }
    expected += "]";
    std::string text = call.Text("json_encode", {Num(map)});
    std::vector<std::string> out = Python_Run("import json,binascii,math\nv = json.loads(binascii.unhexlify('" + Hex_Encode(text) +
                                              "').decode())\nfor i, h in enumerate(" + expected + "):\n"
                                              "    x, want = v[str(i)], float.fromhex(h)\n"
                                              "    print(i, x == want and math.copysign(1, x) == math.copysign(1, want))\n");
    ASSERT_EQ(out.size(), std::size(values)) << text;
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], std::to_string(i) + " True") << values[i] << " in " << text;
    // The engine reads its own text back to the same reals.
    double back = Decode(text);
    ASSERT_GE(back, 0) << text;
    for (size_t i = 0; i < std::size(values); ++i) {
        RValue v = call.Call("ds_map_find_value", {Num(back), Str(std::to_string(i).c_str())});
        EXPECT_EQ(v.real, values[i]) << text;
        EXPECT_EQ(std::signbit(v.real), std::signbit(values[i])) << text;
        Value_Release(v);
    }
}

// A real key is named by its integer part as Python's str(int(key)) writes it, past the int64
// range too: large keys that once shared the name 9223372036854775807 kept only one member.
TEST_F(JsonTest, real_keys_are_named_by_every_digit_of_their_integer_part)
{
    const double keys[] = {9.21e18, -9.21e18, 9.2e18, 1e19, 2e19, 9223372036854775808.0, -1e300,
                           4294967296.5, -2.5, -0.5, 7.0};
    int32_t map = DsMap_Create();
    CDS_Map* m = Ds_Maps().Get(map);
    std::string hexes = "[";
    for (size_t i = 0; i < std::size(keys); ++i) {
        m->Add(Value_Real(keys[i]), Value_Real(double(i)));
        char hex[64];
        snprintf(hex, sizeof hex, "'%a',", keys[i]);
        hexes += hex;
    }
    hexes += "]";
    std::string text = call.Text("json_encode", {Num(map)});
    std::vector<std::string> out = Python_Run("import json,binascii\nv = json.loads(binascii.unhexlify('" + Hex_Encode(text) +
                                              "').decode())\nwant = {str(int(float.fromhex(h))): i for i, h in enumerate(" +
                                              hexes + ")}\nprint(v == want)\n");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "True") << text;
}

// Every number kind is read as its value; a text is taken whole, zero bytes too, and a text
// holding a zero byte is never JSON (Python refuses a raw zero byte too).
TEST_F(JsonTest, json_decode_takes_its_argument_whole)
{
    struct Case {
        RValue argument;
        const char* canon;
    };
    RValue withZero = Value_Undefined(), objectThenZero = Value_Undefined();
    Value_SetStringN(withZero, "a\0b", 3);
    Value_SetStringN(objectThenZero, "{\"a\":1}\0}", 9);
    const Case cases[] = {
        {Value_Int64(5), "{64656661756c74:s352e3030,}"},
        {Value_Int32(-7), "{64656661756c74:s2d372e3030,}"},
        {Value_Bool(true), "{64656661756c74:s312e3030,}"},
        {withZero, "{64656661756c74:s610062,}"},
        {objectThenZero, "{64656661756c74:s7b2261223a317d007d,}"},
    };
    for (const Case& c : cases) {
        double index = call.Real("json_decode", {c.argument});
        ASSERT_GE(index, 0) << c.canon;
        EXPECT_EQ(MapCanon(int32_t(index)), c.canon);
    }
    // Each call released its argument, the two texts with it.
}

// A text that ends inside an escape or before a member's colon is refused without reading past
// its terminator: each text ends at the last byte of a page whose next page cannot be read.
TEST_F(JsonTest, a_text_cut_after_a_backslash_or_a_key_is_refused_within_its_bytes)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    auto* pages = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    const char* cases[] = {"{\"a\":\"\\", "[\"\\", "{\"a\\", "{\"a\"", "{\"a\" "};
    for (const char* text : cases) {
        size_t length = strlen(text) + 1;
        char* at = pages + page - length;
        memcpy(at, text, length);
        bool ok = true;
        EXPECT_EQ(Json_Parse(at, &ok), nullptr) << text;
        EXPECT_FALSE(ok) << text;
    }
    munmap(pages, 2 * page);
}

}  // namespace
