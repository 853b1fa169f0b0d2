// Machine-bound map files: JSON text sealed with libsodium's secretbox.
#include "files/secure_map.h"
#include <fcntl.h>
#include <sodium.h>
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

bool WriteAll(int fd, const uint8_t* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// The install's key: read from the key file, or (create) made and written there first.
bool LoadKey(uint8_t key[crypto_secretbox_KEYBYTES], bool create)
{
    std::string path = SecureMap_KeyPath();
    if (path.empty()) return false;
    int fd = Policy_Open(path, O_RDONLY | O_NOFOLLOW);
    if (fd < 0 && create && errno == ENOENT) {
        std::string folder = path.substr(0, path.rfind('/'));
        if (!File_CreateDirectories(folder)) return false;
        int out = Policy_Open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (out >= 0) {
            randombytes_buf(key, crypto_secretbox_KEYBYTES);
            bool ok = WriteAll(out, key, crypto_secretbox_KEYBYTES) && fsync(out) == 0;
            close(out);
            if (!ok) Policy_Unlink(path);
            return ok;
        }
        // Another save made it in the meantime: use that one.
        fd = Policy_Open(path, O_RDONLY | O_NOFOLLOW);
    }
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == crypto_secretbox_KEYBYTES &&
              ReadAll(fd, key, crypto_secretbox_KEYBYTES);
    close(fd);
    return ok;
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
