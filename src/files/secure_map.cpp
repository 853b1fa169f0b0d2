// Machine-bound map files: JSON text sealed with libsodium's secretbox.
#include "files/secure_map.h"
#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <vector>
#include "core/memory.h"
#include "files/file_access.h"
#include "files/json_glue.h"
#include "platform/paths.h"

namespace {

constexpr size_t kHeaderSize = sizeof SECURE_MAP_MAGIC + 1 + crypto_secretbox_NONCEBYTES;

bool ReadAll(int fd, uint8_t* out, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool ReadKey(int fd, const struct stat& st, uint8_t key[crypto_secretbox_KEYBYTES])
{
    return S_ISREG(st.st_mode) && st.st_size == crypto_secretbox_KEYBYTES && ReadAll(fd, key, crypto_secretbox_KEYBYTES);
}

// The install's key: read from the key file, or (create) made and written there first. Copies
// of the game running at once share it: a new key file appears only whole, and the first copy
// to make one gives the key to all.
bool LoadKey(uint8_t key[crypto_secretbox_KEYBYTES], bool create)
{
    std::string path = SecureMap_KeyPath();
    if (path.empty()) return false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        int fd = Policy_Open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (!create || errno != ENOENT) return false;
            if (!File_CreateDirectories(path.substr(0, path.rfind('/')))) return false;
            randombytes_buf(key, crypto_secretbox_KEYBYTES);
            if (LoadSave_CreateResolved(path, key, crypto_secretbox_KEYBYTES, 0600)) return true;
            sodium_memzero(key, crypto_secretbox_KEYBYTES);
            if (errno != EEXIST) return false;
            continue;   // another copy made it in the meantime: use that one
        }
        struct stat st{};
        bool ok = fstat(fd, &st) == 0 && ReadKey(fd, st, key);
        // A key file of the wrong length (a write cut short by an older build) has sealed
        // nothing, so saving replaces it. One copy at a time: whoever waited on the lock finds
        // the name on a new file and reads the key from that.
        if (!ok && create && S_ISREG(st.st_mode) && st.st_size != crypto_secretbox_KEYBYTES && flock(fd, LOCK_EX) == 0) {
            struct stat now;
            if (Policy_Stat(path, &now) && now.st_ino == st.st_ino && now.st_dev == st.st_dev) {
                // The replacement keeps the file's permissions: the new key is private whatever
                // the old file allowed.
                fchmod(fd, S_IRUSR | S_IWUSR);
                randombytes_buf(key, crypto_secretbox_KEYBYTES);
                ok = LoadSave_WriteResolved(path, key, crypto_secretbox_KEYBYTES);
                if (!ok) sodium_memzero(key, crypto_secretbox_KEYBYTES);
                close(fd);
                return ok;
            }
            close(fd);
            continue;
        }
        close(fd);
        return ok;
    }
    return false;
}

bool SodiumReady() { return sodium_init() >= 0; }

}  // namespace

std::string SecureMap_KeyPath()
{
    const std::string& prefix = Platform_GetSavePrePend();
    return prefix.empty() ? std::string() : prefix + SECURE_MAP_KEY_FILE;
}

int32_t SecureMap_Save(int32_t mapIndex, const char* name)
{
    uint8_t key[crypto_secretbox_KEYBYTES];
    if (!SodiumReady() || !LoadKey(key, true)) return -1;
    std::string text;
    if (!Json_EncodeMap(mapIndex, &text)) text = "{ }";
    std::vector<uint8_t> file(kHeaderSize + crypto_secretbox_MACBYTES + text.size());
    memcpy(file.data(), SECURE_MAP_MAGIC, sizeof SECURE_MAP_MAGIC);
    file[sizeof SECURE_MAP_MAGIC] = SECURE_MAP_VERSION;
    uint8_t* nonce = file.data() + sizeof SECURE_MAP_MAGIC + 1;
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(file.data() + kHeaderSize, reinterpret_cast<const uint8_t*>(text.data()), text.size(), nonce, key);
    sodium_memzero(key, sizeof key);
    return LoadSave_WriteFile(name, file.data(), int64_t(file.size())) ? 0 : -1;
}

int32_t SecureMap_Load(const char* name)
{
    if (!SodiumReady()) return -1;
    std::string resolved = Path_ResolveWrite(name);
    int64_t size = 0;
    uint8_t* bytes = resolved.empty() ? nullptr : LoadSave_ReadFile(resolved, &size);
    if (!bytes) return -1;
    int32_t result = -1;
    uint8_t key[crypto_secretbox_KEYBYTES];
    if (size_t(size) >= kHeaderSize + crypto_secretbox_MACBYTES && memcmp(bytes, SECURE_MAP_MAGIC, sizeof SECURE_MAP_MAGIC) == 0 &&
        bytes[sizeof SECURE_MAP_MAGIC] == SECURE_MAP_VERSION && LoadKey(key, false)) {
        size_t sealed = size_t(size) - kHeaderSize;
        std::vector<char> text(sealed - crypto_secretbox_MACBYTES + 1, '\0');
        const uint8_t* nonce = bytes + sizeof SECURE_MAP_MAGIC + 1;
        if (crypto_secretbox_open_easy(reinterpret_cast<uint8_t*>(text.data()), bytes + kHeaderSize, sealed, nonce, key) == 0)
            result = Json_DecodeToMap(text.data(), -1);
        sodium_memzero(key, sizeof key);
    }
    MemFree(bytes);
    return result;
}
