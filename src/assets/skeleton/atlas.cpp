// The text atlas: pages (an image file with its size, format, filter and repeat) each followed
// by the regions packed into it. See docs/skeleton-files.md for the accepted form.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include "assets/skeleton/kit.h"

namespace skel {

namespace {

// Cuts spaces, tabs and carriage returns from both ends, so a file with CRLF line ends reads like
// one with bare newlines. Text made of blanks alone comes back empty.
std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

// Gives one part more than there are commas. Empty text yields one empty part, and "1,,2" yields
// three with the middle one empty, which ParseInt then refuses.
std::vector<std::string> SplitComma(const std::string& s)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t comma = s.find(',', start);
        out.push_back(Trim(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

bool ParseInt(const std::string& s, int* out)
{
    // strtol on empty text returns 0 with the end pointer on the terminator, which would pass the
    // test below as a valid zero.
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    // The end pointer must have reached the terminator, so "12px" is refused. The bound keeps the
    // sum of two such values, as AtlasRegion_UpdateUVs forms for x + w, within 2000000000, which
    // still fits an int.
    if (*end != 0 || errno != 0 || v < -1000000000L || v > 1000000000L) return false;
    *out = int(v);
    return true;
}

// "a, b" (or "a, b, c, d") into ints; false when the count or a number is wrong.
bool ParseInts(const std::string& value, int* out, size_t count)
{
    std::vector<std::string> parts = SplitComma(value);
    if (parts.size() != count) return false;
    for (size_t i = 0; i < count; ++i)
        if (!ParseInt(parts[i], &out[i])) return false;
    return true;
}

// A page's file name stays inside the atlas's folder.
bool SafePageName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t sep = name.find_first_of("/\\", start);
        std::string part = name.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
        // A part is refused when it is exactly "..", so "a/../b.png" fails while "a..b.png"
        // passes.
        if (part == "..") return false;
        if (sep == std::string::npos) break;
        start = sep + 1;
    }
    // A colon would let a drive name such as "C:x.png" through, since it does not begin with a
    // separator.
    return name.find(':') == std::string::npos;
}

}  // namespace

// Goes through the regions in file order, so the first of two with the same name wins. The pointer
// stays the atlas's property and dies with it.
AtlasRegion* Atlas::FindRegion(const std::string& name) const
{
    for (const auto& r : regions)
        if (r->name == name) return r.get();
    return nullptr;
}

void AtlasRegion_UpdateUVs(AtlasRegion& r)
{
    // Without a page, or with a page size of 0, the divisor is 1, which avoids a division by zero
    // and leaves the coordinates in pixels.
    const float pw = r.page && r.page->width > 0 ? float(r.page->width) : 1.0f;
    const float ph = r.page && r.page->height > 0 ? float(r.page->height) : 1.0f;
    // Width and height describe the unrotated picture, so a rotated region covers them swapped on
    // the page. A 30 by 10 region at 5, 7 on a 100 by 100 page covers 10 by 30: u2 is 0.15 and v2
    // is 0.37.
    const int w = r.rotate ? r.height : r.width, h = r.rotate ? r.width : r.height;
    r.u = float(r.x) / pw;
    r.v = float(r.y) / ph;
    r.u2 = float(r.x + w) / pw;
    r.v2 = float(r.y + h) / ph;
}

// Reads line by line, keeping a current page and a current region that the field lines fill in.
// Any failure drops the whole atlas and returns null with the line number in the error text; on
// success the error text is left untouched. The folder is put straight in front of the page name,
// so it must bring its own trailing separator.
std::unique_ptr<Atlas> Atlas_Read(const char* text, size_t length, const std::string& folder, const PageLoader& loader,
                                  std::string* error)
{
    auto atlas = std::make_unique<Atlas>();
    AtlasPage* page = nullptr;
    AtlasRegion* region = nullptr;
    bool expectPage = true;
    size_t pos = 0;
    int lineNumber = 0;
    auto fail = [&](const std::string& why) {
        *error = "atlas line " + std::to_string(lineNumber) + ": " + why;
        return nullptr;
    };
    // Runs when the next page begins or the text ends, because the loader should see the page's
    // size, format and filter, and those lines follow its name. Pages before a faulty line have
    // therefore already gone through the loader.
    auto finishPage = [&]() {
        if (!page) return;
        loader(*page, folder + page->name);
    };
    while (pos < length) {
        size_t end = pos;
        while (end < length && text[end] != '\n') ++end;
        std::string raw(text + pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        // ParseInt hands C strings to strtol, which would stop at a zero byte and accept whatever
        // stood before it.
        if (raw.find('\0') != std::string::npos) return fail("holds a zero byte");
        std::string line = Trim(raw);
        if (line.empty()) {
            expectPage = true;
            continue;
        }
        const bool indented = raw[0] == ' ' || raw[0] == '\t';
        const size_t colon = line.find(':');
        // Page names and region names look alike, both being lines without a colon. What marks a
        // page is its place: first in the text or after a blank line, and not indented.
        if (expectPage && !indented && colon == std::string::npos) {
            finishPage();
            if (!SafePageName(line)) return fail("page \"" + line + "\" is not a name inside the atlas's folder");
            atlas->pages.push_back(std::make_unique<AtlasPage>());
            page = atlas->pages.back().get();
            page->name = line;
            region = nullptr;
            expectPage = false;
            continue;
        }
        // A blank line followed by a field does not end anything: the field still goes to the
        // current region, or to the page if it has no region yet.
        expectPage = false;
        if (!page) return fail("a field comes before the first page");
        if (colon == std::string::npos) {
            atlas->regions.push_back(std::make_unique<AtlasRegion>());
            region = atlas->regions.back().get();
            region->name = line;
            region->page = page;
            continue;
        }
        std::string key = Trim(line.substr(0, colon)), value = Trim(line.substr(colon + 1));
        int n[4] = {};
        // The same key can mean two things: "size" before the page's first region is the page
        // size, and after it the region's size.
        if (!region) {
            if (key == "size") {
                if (!ParseInts(value, n, 2) || n[0] < 0 || n[1] < 0) return fail("bad page size");
                page->width = n[0];
                page->height = n[1];
            } else if (key == "format") {
                page->format = value;
            } else if (key == "filter") {
                std::vector<std::string> f = SplitComma(value);
                if (f.size() != 2) return fail("bad filter");
                page->minFilter = f[0];
                page->magFilter = f[1];
            } else if (key == "repeat") {
                page->repeatX = value == "x" || value == "xy";
                page->repeatY = value == "y" || value == "xy";
                if (value != "none" && !page->repeatX && !page->repeatY) return fail("bad repeat");
            } else if (key == "pma" || key == "scale") {
                // Known, not used.
            } else {
                return fail("unknown page field \"" + key + "\"");
            }
            continue;
        }
        if (key == "rotate") {
            if (value == "true" || value == "90") region->rotate = true;
            else if (value == "false" || value == "0") region->rotate = false;
            else return fail("bad rotate");
        } else if (key == "xy") {
            if (!ParseInts(value, n, 2)) return fail("bad xy");
            region->x = n[0];
            region->y = n[1];
        } else if (key == "size") {
            if (!ParseInts(value, n, 2) || n[0] < 0 || n[1] < 0) return fail("bad size");
            region->width = n[0];
            region->height = n[1];
        } else if (key == "bounds") {
            if (!ParseInts(value, n, 4) || n[2] < 0 || n[3] < 0) return fail("bad bounds");
            region->x = n[0];
            region->y = n[1];
            region->width = n[2];
            region->height = n[3];
        } else if (key == "orig") {
            if (!ParseInts(value, n, 2) || n[0] < 0 || n[1] < 0) return fail("bad orig");
            region->originalWidth = n[0];
            region->originalHeight = n[1];
        } else if (key == "offset") {
            if (!ParseInts(value, n, 2)) return fail("bad offset");
            region->offsetX = n[0];
            region->offsetY = n[1];
        } else if (key == "offsets") {
            if (!ParseInts(value, n, 4) || n[2] < 0 || n[3] < 0) return fail("bad offsets");
            region->offsetX = n[0];
            region->offsetY = n[1];
            region->originalWidth = n[2];
            region->originalHeight = n[3];
        } else if (key == "index") {
            if (!ParseInt(value, &region->index)) return fail("bad index");
        } else if (key == "split" || key == "pad") {
            // Nine-patch data: read past.
        } else {
            return fail("unknown region field \"" + key + "\"");
        }
    }
    finishPage();
    // Left until the end because region fields may come in any order, so "rotate" or "size" can
    // still change the rectangle after "xy" was read.
    for (auto& r : atlas->regions) {
        // A region without original sizes was not trimmed, so its packed size stands in for them.
        if (r->originalWidth == 0 && r->originalHeight == 0) {
            r->originalWidth = r->width;
            r->originalHeight = r->height;
        }
        AtlasRegion_UpdateUVs(*r);
    }
    return atlas;
}

}  // namespace skel
