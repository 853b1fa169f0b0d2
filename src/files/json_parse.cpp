// Recursive-descent JSON parser over json-c objects (RFC 8259 text).
#include "files/json_parse.h"
#include <json-c/json.h>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// All methods share the one cursor p, and on success each leaves it just past what it read. A null
// pointer stands for both JSON null and failure, so callers must test failed rather than the
// returned pointer. The text must end in a zero byte: the scans look ahead only as long as that
// byte has not been met.
struct Parser {
    const char* p;
    bool failed = false;

    void Space()
    {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    }
    json_object* Fail()
    {
        failed = true;
        return nullptr;
    }

    static int Hex(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    // The cursor moves only once all four digits are valid. The terminator is no hex digit, so a
    // text cut inside the escape stops the loop before it reads further.
    bool Hex4(unsigned* out)
    {
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            int h = Hex(p[i]);
            if (h < 0) return false;
            v = v * 16 + unsigned(h);
        }
        p += 4;
        *out = v;
        return true;
    }
    // The lead byte holds the top bits and each following byte six more. U+20AC takes the third
    // branch and gives E2 82 AC.
    static void PutUtf8(std::string& out, unsigned c)
    {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }

    // At the opening quote.
    bool String(std::string& out)
    {
        ++p;
        for (;;) {
            // Plain characters are appended as one run. The unsigned cast in the scan keeps bytes
            // from 0x80 up from looking like control characters where char is signed.
            const char* run = p;
            while (*p != '"' && *p != '\\' && *p && static_cast<unsigned char>(*p) >= 0x20) ++p;
            out.append(run, size_t(p - run));
            if (*p == '"') {
                ++p;
                return true;
            }
            if (*p != '\\') return false;   // end of text or a raw control character
            ++p;
            // A text cut after its backslash stops here: the terminator is never stepped over.
            if (!*p) return false;
            char e = *p++;
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned c;
                if (!Hex4(&c)) return false;
                // Characters past U+FFFF come as two escapes. p[1] is read only after p[0] proved
                // to be a backslash, so the look-ahead stays inside the text.
                if (c >= 0xD800 && c < 0xDC00 && p[0] == '\\' && p[1] == 'u') {
                    const char* save = p;
                    p += 2;
                    unsigned low;
                    if (Hex4(&low) && low >= 0xDC00 && low < 0xE000) c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    else p = save;
                }
                // A lone surrogate becomes the replacement character: the text stays UTF-8.
                if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
                PutUtf8(out, c);
                break;
            }
            default:
                return false;
            }
        }
    }

    // The grammar is checked by hand first, so strtoll and strtod see only text that JSON allows,
    // never hex or a leading plus sign.
    json_object* Number()
    {
        const char* start = p;
        if (*p == '-') ++p;
        // A leading zero ends the integer part. For 012 the number is 0, and the caller then fails
        // on the 12 left behind.
        if (*p == '0') ++p;
        else if (*p >= '1' && *p <= '9') while (*p >= '0' && *p <= '9') ++p;
        else return Fail();
        bool integral = true;
        if (*p == '.') {
            integral = false;
            ++p;
            if (!(*p >= '0' && *p <= '9')) return Fail();
            while (*p >= '0' && *p <= '9') ++p;
        }
        if (*p == 'e' || *p == 'E') {
            integral = false;
            ++p;
            if (*p == '+' || *p == '-') ++p;
            if (!(*p >= '0' && *p <= '9')) return Fail();
            while (*p >= '0' && *p <= '9') ++p;
        }
        std::string text(start, size_t(p - start));
        if (integral) {
            // strtoll sets errno only on overflow, so it is cleared first. An integer outside 64
            // bits, such as 9223372036854775808, falls through and becomes a real.
            errno = 0;
            long long v = strtoll(text.c_str(), nullptr, 10);
            // "-0" keeps its sign as a real.
            if (errno == 0 && !(v == 0 && text[0] == '-')) return json_object_new_int64(v);
        }
        return json_object_new_double(strtod(text.c_str(), nullptr));
    }

    // The cursor stays put on a mismatch, which lets Value try -Infinity before a number. What
    // follows the word is not looked at: in truex the x is refused by the caller.
    bool Word(const char* word)
    {
        size_t n = strlen(word);
        if (strncmp(p, word, n) != 0) return false;
        p += n;
        return true;
    }

    json_object* Value(int depth)
    {
        // depth counts the containers around the value, which bounds the recursion. A value inside
        // 512 containers is still read; one inside 513 fails.
        if (depth > JSON_PARSE_MAX_DEPTH) return Fail();
        Space();
        switch (*p) {
        case '{': return Object(depth);
        case '[': return Array(depth);
        case '"': {
            std::string text;
            if (!String(text)) return Fail();
            return json_object_new_string_len(text.data(), int(text.size()));
        }
        case 't': return Word("true") ? json_object_new_boolean(1) : Fail();
        case 'f': return Word("false") ? json_object_new_boolean(0) : Fail();
        case 'n': return Word("null") ? nullptr : Fail();
        // json-c prints reals that JSON has no text for this way; they read back.
        case 'N': return Word("NaN") ? json_object_new_double(NAN) : Fail();
        case 'I': return Word("Infinity") ? json_object_new_double(INFINITY) : Fail();
        default:
            // This must come before Number, which would take the minus sign and then fail on the
            // I.
            if (Word("-Infinity")) return json_object_new_double(-INFINITY);
            return Number();
        }
    }

    // Every error breaks out of the loop to one exit, which releases the object together with the
    // members already added.
    json_object* Object(int depth)
    {
        ++p;
        json_object* object = json_object_new_object();
        Space();
        if (*p == '}') {
            ++p;
            return object;
        }
        for (;;) {
            // After a comma the loop insists on another key, so {"a":1,} fails.
            Space();
            std::string key;
            if (*p != '"' || !String(key)) break;
            Space();
            if (*p != ':') break;
            ++p;
            // On failure the value is null and needs no release. Otherwise it is either added,
            // which hands it to the object, or released as a repeat. The lookup goes by presence,
            // so {"a":null,"a":1} keeps the null; having just found no such key, it also makes the
            // "key is new" flag valid.
            json_object* value = Value(depth + 1);
            if (failed) break;
            // The first value of a repeated key stays.
            if (json_object_object_get_ex(object, key.c_str(), nullptr)) json_object_put(value);
            else json_object_object_add_ex(object, key.c_str(), value, JSON_C_OBJECT_ADD_KEY_IS_NEW);
            Space();
            if (*p == ',') {
                ++p;
                continue;
            }
            if (*p == '}') {
                ++p;
                return object;
            }
            break;
        }
        json_object_put(object);
        return Fail();
    }

    json_object* Array(int depth)
    {
        ++p;
        json_object* array = json_object_new_array();
        Space();
        if (*p == ']') {
            ++p;
            return array;
        }
        for (;;) {
            // A closing bracket straight after a comma is no value, so [1,] fails here. Null
            // elements are stored as null pointers and keep their place.
            json_object* value = Value(depth + 1);
            if (failed) break;
            json_object_array_add(array, value);
            Space();
            if (*p == ',') {
                ++p;
                continue;
            }
            if (*p == ']') {
                ++p;
                return array;
            }
            break;
        }
        json_object_put(array);
        return Fail();
    }
};

}  // namespace

json_object* Json_Parse(const char* text, bool* ok)
{
    // A null text is parsed as an empty one, which fails because it holds no value.
    Parser parser{text ? text : ""};
    json_object* value = parser.Value(0);
    parser.Space();
    // The whole text must be used up, so "1 2" fails although its first value is fine.
    if (!parser.failed && *parser.p == '\0') {
        *ok = true;
        return value;
    }
    // The value may be complete here, with stray text behind it, so it has to be released;
    // json_object_put accepts null too.
    json_object_put(value);
    *ok = false;
    return nullptr;
}
