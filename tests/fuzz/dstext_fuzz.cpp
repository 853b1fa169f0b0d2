// libFuzzer target: the text forms of the data structures, as saves and files hand them to
// ds_*_read, either read or are refused; whatever was read writes back out.
// The first byte picks the structure and the old-format flag; the rest is the text's bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include "core/ds_grid.h"
#include "core/ds_list.h"
#include "core/ds_map.h"
#include "core/ds_priority.h"
#include "core/ds_queue.h"
#include "core/ds_stack.h"
#include "core/memory.h"
#include "files/memory_stream.h"

namespace {
template <typename T> void ReadAndWrite(T& s, const uint8_t* data, size_t size, bool legacy, bool hex)
{
    CStream stream(0);
    if (hex) {
        stream.ConvertFromHex(std::string(reinterpret_cast<const char*>(data), size).c_str());
    } else {
        stream.Write(data, int64_t(size));
        stream.Seek(0, 0);
    }
    s.Read(stream, legacy);
    CStream out(0);
    s.Write(out);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    const bool legacy = (pick & 0x10) != 0, hex = (pick & 0x20) != 0;
    ++data;
    --size;
    switch (pick & 0x0F) {
    case 0: { CDS_List s; ReadAndWrite(s, data, size, legacy, hex); break; }
    case 1: { CDS_Stack s; ReadAndWrite(s, data, size, legacy, hex); break; }
    case 2: { CDS_Queue s; ReadAndWrite(s, data, size, legacy, hex); break; }
    case 3: { CDS_Priority s; ReadAndWrite(s, data, size, legacy, hex); break; }
    case 4: { CDS_Grid s(1, 1); ReadAndWrite(s, data, size, legacy, hex); break; }
    case 5: {
        CDS_Map m;
        m.Read(std::string(reinterpret_cast<const char*>(data), size).c_str());
        MemFree(m.Write());
        break;
    }
    default: break;
    }
    return 0;
}
