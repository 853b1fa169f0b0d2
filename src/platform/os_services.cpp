// Operating-system answers for the platform built-ins.
#include "platform/os_services.h"
#include <SDL.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include "core/console.h"
#include "core/ds_map.h"
#include "core/hash.h"
#include "platform/spawn.h"
#include "world/error_report.h"

// Answers questions about the host (locale, kernel version, network, machine identity, displays)
// and hands URLs and files to the desktop through xdg-open. A URL passes through slash clean-up,
// then the scheme and character check, then the launch; a file has its own checks on path and mode
// instead. Both routes end in Launch or Fail, so their callers see 0 or 1. Language and region
// start from the same environment lookup and answer "--" when it yields nothing usable.
const char* g_MachineIdPath = "/etc/machine-id";

namespace {

// Returns 1 so that a caller can refuse and report in one statement. The exact reason goes only to
// the console; the error report has the same wording for every cause.
int Fail(const char* line)
{
    g_TraceConsole->Output("%s\n", line);
    Error_Report("Could not launch openUrl", false);
    return 1;
}

// A result of 0 means only that Spawn_Start gave a positive value, not that a program managed to
// open the target.
int Launch(const std::string& target)
{
    if (Spawn_Start({"xdg-open", target}) <= 0) return Fail("OpenURL: Failed to start xdg-open.");
    return 0;
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    return strncasecmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

// Language codes the engine reports; anything else is "--".
const char* const kLanguages[] = {
    "af", "sq", "gsw", "am", "ar", "hy", "as", "az", "ba", "eu", "be", "bn", "br", "bg", "ku", "chr", "ca", "zh",
    "co", "hr", "cs", "da", "prs", "dv", "nl", "en", "et", "fo", "fil", "fi", "fr", "fy", "gl", "ka", "de", "el",
    "kl", "gu", "ha", "haw", "he", "hi", "hu", "is", "ig", "id", "iu", "ga", "xh", "zu", "it", "ja", "kn", "kk",
    "kh", "qut", "rw", "kok", "ko", "ky", "lo", "lv", "lt", "dsb", "lb", "mk", "ms", "ml", "mt", "mi", "arn", "mr",
    "moh", "mn", "ne", "no", "oc", "or", "ps", "pl", "pt", "ff", "pa", "quz", "ro", "rm", "ru", "sah", "smn", "sa",
    "nso", "tn", "si", "sk", "sl", "es", "sw", "sv", "syr", "tg", "tzm", "ta", "tt", "te", "th", "bo", "ti", "tr",
    "tk", "uk", "hsb", "ur", "ug", "uz", "vi", "cy", "wo", "ii", "yo",
};

// Languages that share one primary language with a code of the table above answer with that
// code, as they do on the system the table comes from: Bokmal and Nynorsk are Norwegian, Serbian
// and Bosnian share Croatian's, both Sorbian languages share one, as do all the Sami languages.
const struct {
    const char* locale;
    const char* code;
} kSharedLanguages[] = {
    {"nb", "no"},   {"nn", "no"},  {"sr", "hr"},  {"bs", "hr"},  {"hsb", "dsb"}, {"se", "smn"},
    {"sma", "smn"}, {"smj", "smn"}, {"sms", "smn"}, {"km", "kh"}, {"ckb", "ku"},
};

// The order is the POSIX precedence: LC_ALL overrides LC_MESSAGES, which overrides LANG. A
// variable set to an empty string counts as unset, so the search goes on to the next one.
std::string LocaleName()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(name);
        if (value && *value) return value;
    }
    return std::string();
}

}  // namespace

std::string OS_NormaliseURL(const char* url)
{
    std::string in = url ? url : "";
    // Backslashes turn first, so that doubled ones collapse in the loop below as well.
    for (char& c : in)
        if (c == '\\') c = '/';
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '/' && i + 1 < in.size() && in[i + 1] == '/' && (i == 0 || in[i - 1] != ':')) continue;
        out += in[i];
    }
    return out;
}

bool OS_URLAllowed(const std::string& url)
{
    if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://") && !StartsWithNoCase(url, "mailto:"))
        return false;
    // No shell reads the URL, but a browser's own command line might: characters that quote,
    // chain or substitute commands, and control characters, never reach it.
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F || c == ' ' || c == '"' || c == '\'' || c == '`' || c == ';' || c == '$' ||
            c == '<' || c == '>' || c == '|')
            return false;
    return true;
}

int OS_OpenURL(const char* url)
{
    // The check and the launch both use this normalised text, never the raw argument. A null url
    // becomes empty and fails the scheme test.
    std::string text = OS_NormaliseURL(url);
    if (!OS_URLAllowed(text)) return Fail("OpenURL: Only http, https and mailto addresses without quotes or control characters open.");
    return Launch(text);
}

int OS_OpenFile(const std::string& path)
{
    struct stat st;
    if (path.empty() || path[0] != '/' || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return Fail("OpenURL: Only a regular file opens.");
    // One execute bit is enough to refuse, whether it belongs to owner, group or others.
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return Fail("OpenURL: An executable file does not open.");
    // The length test comes first so that the pointer to the last eight characters stays inside
    // the string.
    if (path.size() >= 8 && strcasecmp(path.c_str() + path.size() - 8, ".desktop") == 0)
        return Fail("OpenURL: A .desktop file does not open.");
    return Launch("file://" + path);
}

std::string OS_GetLanguage()
{
    std::string locale = LocaleName();
    // "pt_BR.UTF-8" is cut to "pt". Without a separator the whole name is kept, so "C" becomes "c"
    // and ends as "--".
    size_t end = locale.find_first_of("_.@");
    std::string code = locale.substr(0, end);
    for (char& c : code) c = char(tolower((unsigned char)c));
    // This table must be searched first: "hsb" is in both, and has to answer "dsb".
    for (const auto& shared : kSharedLanguages)
        if (code == shared.locale) return shared.code;
    for (const char* known : kLanguages)
        if (code == known) return code;
    return "--";
}

std::string OS_GetRegion()
{
    std::string locale = LocaleName();
    size_t at = locale.find('_');
    // Two characters must follow the underscore: "pt_B" has its underscore at 2 and length 4, and
    // 5 > 4 gives "--".
    if (at == std::string::npos || at + 3 > locale.size()) return "--";
    std::string region = locale.substr(at + 1, 2);
    if (!isalpha((unsigned char)region[0]) || !isalpha((unsigned char)region[1])) return "--";
    // The two letters must be the whole region part, so "zh_Hans" gives "--" rather than "HA".
    if (at + 3 < locale.size() && locale[at + 3] != '.' && locale[at + 3] != '@') return "--";
    for (char& c : region) c = char(toupper((unsigned char)c));
    return region;
}

int32_t OS_GetVersion()
{
    struct utsname name;
    if (uname(&name) != 0) return -1;
    int major = 0, minor = 0;
    if (sscanf(name.release, "%d.%d", &major, &minor) != 2) return -1;
    // The major number sits above the low 16 bits: release "5.15.0" gives 5 * 65536 + 15 = 327695.
    return major * 65536 + minor;
}

bool OS_IsNetworkConnected()
{
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool connected = false;
    for (struct ifaddrs* a = list; a && !connected; a = a->ifa_next) {
        // An interface may have no address at all, so the null test must precede the family test
        // below. Loopback is left out because it is up even on a machine with no network.
        if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP) || !(a->ifa_flags & IFF_RUNNING))
            continue;
        connected = a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6;
    }
    freeifaddrs(list);
    return connected;
}

std::string Platform_GetMachineGuid()
{
    std::ifstream in(g_MachineIdPath);
    std::string id((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!id.empty() && isspace((unsigned char)id.back())) id.pop_back();
    // A file that could not be opened has its fail bit set without end-of-file; one that opened
    // but held only white space is caught by the next test.
    if (!in.good() && !in.eof()) return "NOT SUPPORTED";
    if (id.empty()) return "NOT SUPPORTED";
    // Never the raw id: other programs must not be able to link this value to the machine.
    std::string keyed = "Morvane machine identity\n" + id;
    Md5Context md5;
    Md5_Init(&md5);
    Md5_Update(&md5, keyed.data(), keyed.size());
    Md5_Final(&md5);
    char out[40];
    const uint8_t* d = md5.digest;
    // The 16 digest bytes make 32 hex digits, plus four hyphens and the terminator: 37 of the 40
    // bytes.
    snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", d[0], d[1], d[2],
             d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11], d[12], d[13], d[14], d[15]);
    return out;
}

int32_t OS_GetInfoMap()
{
    int32_t map = DsMap_Create();
    // Without SDL video the count is 0, and SDL reports an error as a negative count; either way
    // the loop does not run and the caller gets an empty map.
    int displays = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetNumVideoDisplays() : 0;
    const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
    for (int i = 0; i < displays; ++i) {
        char key[64];
        const char* name = SDL_GetDisplayName(i);
        snprintf(key, sizeof key, "video_adapter_%d_name", i);
        DsMap_AddString(map, key, name ? name : "");
        snprintf(key, sizeof key, "video_adapter_%d_device_name", i);
        DsMap_AddString(map, key, driver ? driver : "");
        snprintf(key, sizeof key, "video_adapter_%d_driver_version_high", i);
        DsMap_AddReal(map, key, 0);
        snprintf(key, sizeof key, "video_adapter_%d_driver_version_low", i);
        DsMap_AddReal(map, key, 0);
        snprintf(key, sizeof key, "video_adapter_%d_device_identifier", i);
        DsMap_AddString(map, key, "{00000000-0000-0000-0000-000000000000}");
    }
    return map;
}
