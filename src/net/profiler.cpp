/*
 * Times nested sections of engine work, script code and built-ins, and sums them in a tree with
 * one node for each call path. BeginFrame decides whether a frame is measured and sets
 * g_ProfilerActive; Push and Pop then move through the tree, and EndFrame adds up the frame. Init
 * picks the output: with a path, Dump writes a text report; without one, frames are recorded until
 * WriteFrameData sends and clears them. Init has to run first, because it creates the root node
 * that Push needs. The measured cost of Push collects in m_overhead and is taken out of the times.
 */
#include "net/profiler.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <unordered_map>
#include "core/builtins.h"
#include "core/code.h"
#include "core/console.h"
#include "core/timing.h"
#include "core/value.h"
#include "files/buffer.h"
#include "platform/paths.h"
#include "world/game_data.h"

bool g_ProfilerActive = false;
CProfiler g_Profiler;
int32_t g_ProfilerOsType = 0;

namespace {

// Every time in the profiler comes from this clock, in microseconds.
uint64_t (*s_now)() = Timing_GetMicros;

constexpr size_t STACK_START = 10;
constexpr size_t NODES_START = 128;
constexpr size_t RECORD_START = 32768;
constexpr int LINE_MAX_CHARS = 1022;

// The index is the section id, so the order has to follow the PROF_ constants.
const char* const kSectionNames[PROF_SECTION_COUNT] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
    "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse",
    "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush", "SpriteDraw",
    "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process", "RoomSpeedSync", "DoAStep",
    "RoundTrip", "ProfileCode", "TickDebugger", "Start_Frame", "End_Frame",
};

// Indexed by g_ProfilerOsType; Dump prints "?" for a value outside the table.
const char* const kOsNames[] = {
    "Win32", "MacOSX", "PSP", "iOS", "Android", "Symbian", "Linux", "WindowsPhone", "Tizen",
    "Windows8Native", "WiiU", "3DS", "PSVita", "BB10", "PS4", "XboxOne", "PS3", "Xbox360",
    "Windows UWP", "Amazon",
};

// The kind takes the top 4 bits and the id the lower 28: kind 2 with id 5 gives 0x20000005. Larger
// ids lose their upper bits.
uint32_t MakeKey(int32_t kind, int32_t id) { return uint32_t(kind) << 28 | (uint32_t(id) & 0x0FFFFFFFu); }

// a - b, never below zero (a section can never take negative time).
uint64_t Less(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

// The links start at -1, meaning none, because 0 is the index of the root.
ProfilerNode NewNode(uint32_t key) { return ProfilerNode{key, 0, 0, -1, -1, 0}; }

// One report line: at most LINE_MAX_CHARS characters of the format, then a line break.
void WriteLine(std::FILE* file, const char* format, ...)
{
    char line[LINE_MAX_CHARS + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fputs(line, file);
    std::fputc('\n', file);
}

// The word that names a node in the debugger's data: kind * 100,000 + id.
uint32_t DebugName(uint32_t key) { return Profiler_KeyKind(key) * 100000u + Profiler_KeyId(key); }

}  // namespace

// Null restores the default clock. A change inside a frame would mix readings of two clocks in one
// measurement.
void Profiler_SetClock(uint64_t (*now)()) { s_now = now ? now : Timing_GetMicros; }

const char* Profiler_SectionName(int32_t id)
{
    return id >= 0 && id < PROF_SECTION_COUNT ? kSectionNames[id] : nullptr;
}

// Node 0 is the root, the parent of every outermost section. The stack is cleared along with the
// nodes because its entries hold node indices.
void CProfiler::ResetTree()
{
    m_stack.clear();
    m_nodes.clear();
    m_nodes.push_back(NewNode(0));
    m_currentNode = 0;
}

void CProfiler::Init(const char* path, int32_t intervalSeconds)
{
    Shutdown();
    m_dumpToFile = path != nullptr;
    m_recordFrames = path == nullptr;
    m_initialised = true;
    // Recording stays off until SetEnabled is called, whereas dumping to a file is switched on
    // below.
    m_enabled = false;
    m_paused = false;
    m_inFrame = false;
    m_overhead = m_handedOverhead = 0;
    m_frameCount = 0;
    m_frameBegin = m_totalFrameTime = m_totalFrameInterval = 0;
    m_stepStart = m_totalStepTime = m_lastStepTime = 0;
    m_lastDump = 0;
    // Zero means no periodic dumps, as EndFrame tests for an interval above 0.
    m_dumpInterval = intervalSeconds > 0 ? intervalSeconds : 0;
    m_stack.reserve(STACK_START);
    m_nodes.reserve(NODES_START);
    ResetTree();
    m_builtinCount = Function_Count();
    m_codeCount = std::max(g_CodeCount, Code_TableCount());
    // Indices in the list may lie beyond both counts; a code with index 41 raises the count to at
    // least 42, so that Dump has a name slot for it.
    for (const CCode* code = g_FirstCode; code; code = code->next) m_codeCount = std::max(m_codeCount, code->index + 1);
    if (m_recordFrames) m_record.reserve(RECORD_START);
    if (m_dumpToFile) {
        m_enabled = true;
        m_dumpPath = path;
        // A bare file name goes to the save area, as every file the game writes does.
        if (m_dumpPath.find('/') == std::string::npos) m_dumpPath = Platform_GetSavePrePend() + m_dumpPath;
    }
}

void CProfiler::BeginFrame()
{
    if (m_enabled && !m_paused && m_initialised) {
        // This is the only place that turns the flag on, so enabling or resuming in mid-frame
        // takes effect from the next frame.
        g_ProfilerActive = true;
        m_inFrame = true;
        m_handedOverhead = m_overhead;
        m_overhead = 0;
        // Sections still open from the last frame are dropped without being timed.
        m_stack.clear();
        m_currentNode = 0;
        const uint64_t now = s_now();
        // Measured from one frame start to the next, so it includes time outside the frame. The
        // first measured frame has no predecessor and adds nothing.
        if (m_frameBegin != 0) m_totalFrameInterval += Less(now, m_frameBegin);
        m_frameBegin = now;
    } else {
        g_ProfilerActive = false;
        // Forgetting the start keeps an unmeasured gap out of the interval total.
        m_frameBegin = 0;
    }
}

void CProfiler::EndFrame()
{
    m_inFrame = false;
    if (!g_ProfilerActive) return;
    ++m_frameCount;
    const uint64_t now = s_now();
    // With a start of 1000, an end of 17000 and 500 of overhead, the frame took 15500
    // microseconds.
    const uint64_t frameTime = Less(Less(now, m_overhead), m_frameBegin);
    m_totalFrameTime += frameTime;

    if (m_recordFrames) {
        const size_t n = m_nodes.size();
        // Three words for the frame and three for each node, so 4 nodes need 15. A tree holding
        // only the root adds no node words.
        const size_t needed = 3 + (n > 1 ? 3 * n : 0);
        if (m_record.capacity() - m_record.size() < needed) {
            // The lower bound matters: doubling a capacity of 0 would never end.
            size_t capacity = std::max(m_record.capacity(), RECORD_START);
            while (capacity - m_record.size() < needed) capacity *= 2;
            m_record.reserve(capacity);
        }
        m_record.push_back(uint32_t(frameTime));
        m_record.push_back(uint32_t(m_lastStepTime));
        m_record.push_back(uint32_t(n));
        if (n > 1) {
            for (ProfilerNode& node : m_nodes) {
                m_record.push_back(DebugName(node.key));
                m_record.push_back(node.frameTime);
                // Cleared while being copied, so the next frame's record holds that frame's time
                // alone.
                node.frameTime = 0;
                // Sibling in the upper half, child in the lower: sibling 5 and child 7 give
                // 0x00050007, and a missing link reads 0xFFFF.
                m_record.push_back(uint32_t(node.nextSibling) << 16 | (uint32_t(node.firstChild) & 0xFFFFu));
            }
        }
    }

    if (m_dumpToFile && m_dumpInterval > 0) {
        // The first counted frame only starts the interval.
        if (m_frameCount == 1) {
            m_lastDump = now;
        } else if (Less(now, m_lastDump) > uint64_t(m_dumpInterval) * 1000000u) {
            Dump();
            // Read again after the dump, so that time spent writing does not count towards the
            // next interval.
            m_lastDump = s_now();
        }
    }
}

void CProfiler::BeginStep()
{
    if (!g_ProfilerActive) return;
    // Taken on a clock without overhead. A start at 2000 with 100 of overhead stores 1900; an end
    // at 9000 with 300 gives 6800, which is 7000 elapsed less the 200 added in between.
    m_stepStart = Less(s_now(), m_overhead);
    m_lastStepTime = 0;
    Push(PROFILE_ENGINE, PROF_DO_A_STEP);
}

void CProfiler::EndStep()
{
    if (!g_ProfilerActive) return;
    // Closes whatever is on top, so sections opened during the step have to be closed by now.
    Pop();
    m_lastStepTime = Less(Less(s_now(), m_stepStart), m_overhead);
    m_totalStepTime += m_lastStepTime;
}

int32_t CProfiler::FindOrAddChild(int32_t parent, uint32_t key)
{
    int32_t last = -1;
    for (int32_t child = m_nodes[size_t(parent)].firstChild; child >= 0; child = m_nodes[size_t(child)].nextSibling) {
        if (m_nodes[size_t(child)].key == key) return child;
        last = child;
    }
    const int32_t index = int32_t(m_nodes.size());
    // May move the node storage, which is why links and parents are indices and not pointers.
    m_nodes.push_back(NewNode(key));
    if (last < 0) m_nodes[size_t(parent)].firstChild = index;
    else m_nodes[size_t(last)].nextSibling = index;
    return index;
}

void CProfiler::Push(int32_t kind, int32_t id)
{
    if (m_nodes.empty()) return;
    const uint64_t t0 = s_now();
    const int32_t node = FindOrAddChild(m_currentNode, MakeKey(kind, id));
    m_currentNode = node;
    m_stack.push_back(Section{kind, id, node, 0});
    const uint64_t t1 = s_now();
    // The cost of finding the node is added before start is taken, so it counts neither for this
    // section nor for its parents. With readings of 500 and 510 and a prior overhead of 40, start
    // becomes 460.
    m_overhead += Less(t1, t0);
    m_stack.back().start = Less(t1, m_overhead);
}

void CProfiler::Pop()
{
    if (m_stack.empty()) return;
    const uint64_t now = s_now();
    const Section section = m_stack.back();
    m_stack.pop_back();
    // Only overhead added since start is removed. If start is 460, now 800 and overhead has grown
    // from 50 to 70, elapsed is 270. Time in nested sections stays included.
    const uint64_t elapsed = Less(Less(now, m_overhead), section.start);
    ProfilerNode& node = m_nodes[size_t(section.node)];
    ++node.callCount;
    node.totalTime += elapsed;
    node.frameTime += uint32_t(elapsed);
    m_currentNode = m_stack.empty() ? 0 : m_stack.back().node;
}

// Closes everything above the given depth, including inner sections left open; a stack already at
// or below it is untouched.
void CProfiler::PopTo(int32_t depth)
{
    if (depth < 0) depth = 0;
    while (int32_t(m_stack.size()) > depth) Pop();
}

void CProfiler::SetPaused(bool paused)
{
    m_paused = paused;
    if (paused) {
        g_ProfilerActive = false;
        m_inFrame = false;
    }
}

void CProfiler::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled) {
        g_ProfilerActive = false;
        m_inFrame = false;
    }
}

// The result may point into scratch or into m_codeNames, so it is good only while those stay
// unchanged. Unknown ids and empty names give "<?>".
const char* CProfiler::EntryName(uint32_t key, char* scratch, size_t scratchSize)
{
    const uint32_t kind = Profiler_KeyKind(key);
    const int64_t id = Profiler_KeyId(key);
    const char* name = nullptr;
    if (kind == PROFILE_ENGINE) {
        const char* section = Profiler_SectionName(int32_t(id));
        if (section) {
            std::snprintf(scratch, scratchSize, "[%s]", section);
            return scratch;
        }
    } else if (kind == PROFILE_CODE) {
        if (id < int64_t(m_codeNames.size())) name = m_codeNames[size_t(id)].c_str();
    } else if (kind == PROFILE_BUILTIN) {
        const BuiltinFunction* entry = id < m_builtinCount ? Function_Entry(int(id)) : nullptr;
        if (entry) name = entry->name;
    }
    return name && *name ? name : "<?>";
}

void CProfiler::Dump()
{
    // Each dump replaces the last one, and the totals are not reset, so the report covers
    // everything counted so far.
    std::FILE* file = std::fopen(m_dumpPath.c_str(), "w");
    g_TraceConsole->Output("Dumping profile data to %s\n", m_dumpPath.c_str());
    if (!file) {
        g_TraceConsole->Output("...FAILED to open file\n");
        return;
    }
    // Names are copied once, at the first dump, and reused by later ones.
    if (!m_codeNamesBuilt) {
        m_codeNames.assign(size_t(std::max(m_codeCount, 0)), std::string());
        for (const CCode* code = g_FirstCode; code; code = code->next)
            if (code->index >= 0 && code->index < m_codeCount && code->name) m_codeNames[size_t(code->index)] = code->name;
        m_codeNamesBuilt = true;
    }

    // The same section reached by different paths is one line of the report.
    struct Entry {
        uint32_t key;
        uint64_t calls;
        uint64_t time;
    };
    std::vector<Entry> entries;
    std::unordered_map<uint32_t, size_t> byKey;
    // Starts at 1 to leave out the root, which is no section.
    for (size_t i = 1; i < m_nodes.size(); ++i) {
        const ProfilerNode& node = m_nodes[i];
        // The current size is the index that the push_back below will fill. Two nodes with one
        // key, 3 calls in 40 and 2 calls in 10, merge into 5 calls in 50.
        auto [at, added] = byKey.try_emplace(node.key, entries.size());
        if (added) entries.push_back(Entry{node.key, 0, 0});
        entries[at->second].calls += node.callCount;
        entries[at->second].time += node.totalTime;
    }
    // Stable, so entries with equal times keep the order in which they were first met.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time > b.time; });

    const char* os = g_ProfilerOsType >= 0 && g_ProfilerOsType < int32_t(std::size(kOsNames)) ? kOsNames[g_ProfilerOsType] : "?";
    const double frames = m_frameCount;
    // Averages divide by the frame count (a product with its reciprocal can round the other way
    // at a printed half); with no frame counted yet they read 0 rather than a division by zero.
    auto perFrame = [&](uint64_t micros) { return m_frameCount > 0 ? double(micros) / 1000.0 / frames : 0.0; };
    // The format ends in a line break and WriteLine adds another, which leaves a blank line under
    // the title.
    WriteLine(file, "%s (%s)\n", g_GameData.gameName.c_str(), os);
    WriteLine(file, "%-30s %d", "Frame Count:", m_frameCount);
    WriteLine(file, "%-30s %d", "Frame total ms:", int32_t(m_totalFrameTime / 1000));
    WriteLine(file, "%-30s %.2f", "Average frame time(ms):", perFrame(m_totalFrameTime));
    WriteLine(file, "%-30s %.2f", "Average step time(ms):", perFrame(m_totalStepTime));
    WriteLine(file, "");
    WriteLine(file, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    for (const Entry& e : entries) {
        char scratch[80];
        // For 3000 microseconds, 6 calls and 2 frames the row reads 1.5 ms per frame, 0.5 ms per
        // call and 3 calls per frame.
        const float ms = float(e.time) / 1000.0f;
        const float fFrames = float(m_frameCount);
        const float fCalls = float(e.calls);
        const float msPerFrame = m_frameCount > 0 ? ms / fFrames : 0.0f;
        const float msPerCall = e.calls > 0 ? ms / fCalls : 0.0f;
        const float callsPerFrame = m_frameCount > 0 ? fCalls / fFrames : 0.0f;
        WriteLine(file, "%-50s %-12.3f %-12.3f %.3f", EntryName(e.key, scratch, sizeof scratch), double(msPerFrame),
                  double(msPerCall), double(callsPerFrame));
    }
    std::fclose(file);
}

void CProfiler::WriteFrameData(IBuffer* reply)
{
    if (!reply) return;
    auto s32 = [reply](int64_t v) { reply->Write(BUFFER_S32, Value_Real(double(int32_t(v)))); };
    auto u32 = [reply](uint64_t v) { reply->Write(BUFFER_U32, Value_Real(double(uint32_t(v)))); };
    auto f32 = [reply](uint64_t micros) { reply->Write(BUFFER_F32, Value_Real(double(float(double(micros) / 1000.0)))); };
    // Inside a frame sections may be open, and the reset at the end would discard their nodes. A
    // single 0 tells the reader that no data follows.
    if (m_inFrame || m_frameCount == 0) {
        s32(0);
        return;
    }
    s32(m_frameCount);
    f32(m_totalFrameTime);
    f32(m_totalStepTime);
    f32(m_totalFrameInterval);
    const size_t n = m_nodes.size();
    s32(int64_t(n));
    if (n > 1) {
        for (const ProfilerNode& node : m_nodes) {
            u32(DebugName(node.key));
            u32(node.callCount);
            u32(node.totalTime);
            s32(node.firstChild);
            s32(node.nextSibling);
        }
    }
    if (m_recordFrames) {
        // Flags that recorded frames follow. Their number is not sent; each frame carries its own
        // node count, from which its length follows.
        u32(1);
        for (uint32_t word : m_record) u32(word);
        m_record.clear();
    } else {
        u32(0);
    }
    ResetFrameData();
}

void CProfiler::ResetFrameData()
{
    m_frameCount = 0;
    m_totalFrameTime = m_totalFrameInterval = m_totalStepTime = 0;
    m_lastStepTime = 0;
    // Open sections name nodes of the old tree; they go with it.
    ResetTree();
}

// Writes no report, so a caller who wants the final totals has to call Dump first, while the path
// and nodes still exist.
void CProfiler::Shutdown()
{
    g_ProfilerActive = false;
    m_initialised = false;
    m_enabled = false;
    m_inFrame = false;
    m_dumpToFile = false;
    m_recordFrames = false;
    // Swapping with an empty vector releases the memory, which clear would keep.
    std::vector<Section>().swap(m_stack);
    std::vector<ProfilerNode>().swap(m_nodes);
    std::vector<uint32_t>().swap(m_record);
    std::vector<std::string>().swap(m_codeNames);
    m_codeNamesBuilt = false;
    m_currentNode = 0;
    m_dumpPath.clear();
}

void ProfilerScope::Open(int32_t kind, int32_t id)
{
    // Saved before the push, so Close also removes this scope's own section.
    m_depth = g_Profiler.Depth();
    g_Profiler.Push(kind, id);
}

void ProfilerScope::Close()
{
    // Once profiling has stopped, the stack is left alone; the next measured frame clears it.
    if (g_ProfilerActive) g_Profiler.PopTo(m_depth);
}
