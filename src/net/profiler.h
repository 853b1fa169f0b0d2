// The frame profiler: timed sections opened by the engine, the VM and the built-in call path,
// kept as a call tree of nodes with call counts and times, its own cost taken out.
//
// Two modes, chosen by Init: with a report file ("-profiledump" file seconds) it rewrites a
// text report every given number of seconds and once at game end; without one it keeps a
// per-frame record for the remote debugger's status reply (WriteFrameData).
//
// Call sites never call Push and Pop unless g_ProfilerActive is set; the scope helpers at the
// end of this header do that test.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class IBuffer;

// 1 while the current frame is being profiled.
extern bool g_ProfilerActive;

// Section kinds.
enum : int32_t {
    PROFILE_BUILTIN = 0,  // id: index in the built-in function registry
    PROFILE_CODE = 1,     // id: code index
    PROFILE_ENGINE = 6,   // id: a ProfileSection
};

// Engine sections; the report names them from the table in profiler.cpp.
enum ProfileSection : int32_t {
    PROF_HANDLE_COLLISION = 0,
    PROF_COLLISION_INSTANCE = 1,
    PROF_COMPUTE_BOUNDING_BOX = 2,
    PROF_PRECISE_COLLISION = 3,
    PROF_HANDLE_STEP = 4,
    PROF_HANDLE_INSTANCE_MOVEMENT = 5,
    PROF_PHYSICS_WORLD_UPDATE = 6,
    PROF_UPDATE_ACTIVE_LISTS = 7,
    PROF_HANDLE_ALARM = 8,
    PROF_HANDLE_MOUSE = 9,
    PROF_HANDLE_OTHER = 10,
    PROF_PARTICLE_UPDATE_ALL = 11,
    PROF_DRAW_ROOM = 12,
    PROF_DRAW_THE_ROOM = 13,
    PROF_GRAPHICS_FLUSH = 14,
    PROF_SPRITE_DRAW = 15,
    PROF_SPRITE_DRAW_SIMPLE = 16,
    PROF_SOUND_TICK = 17,
    PROF_PROCESS_MESSAGES = 18,
    PROF_MAINLOOP_PROCESS = 19,
    PROF_ROOM_SPEED_SYNC = 20,
    PROF_DO_A_STEP = 21,
    PROF_ROUND_TRIP = 22,
    PROF_PROFILE_CODE = 23,
    PROF_TICK_DEBUGGER = 24,
    PROF_START_FRAME = 25,
    PROF_END_FRAME = 26,
    PROF_SECTION_COUNT = 27,
};
// The engine section's name ("HandleStep"), or null for an id outside the table.
const char* Profiler_SectionName(int32_t id);

// One distinct call path.
struct ProfilerNode {
    uint32_t key;          // kind << 28 | id & 0x0FFFFFFF; 0 for the root
    uint64_t callCount;
    uint64_t totalTime;    // microseconds
    int32_t firstChild;    // -1 none
    int32_t nextSibling;   // -1 none
    uint32_t frameTime;    // microseconds in the current frame (debugger mode)
};

// Words of the frame record and of the status data name a node as kind * 100,000 + id.
inline uint32_t Profiler_KeyKind(uint32_t key) { return key >> 28; }
inline uint32_t Profiler_KeyId(uint32_t key) { return key & 0x0FFFFFFFu; }

class CProfiler {
public:
    struct Section {
        int32_t kind;
        int32_t id;
        int32_t node;
        uint64_t start;    // clock at the open, the profiler's overhead excluded
    };

    // Null path: debugger mode (per-frame record). A path: file mode, with a report every
    // intervalSeconds seconds (0 or less: only at game end).
    void Init(const char* path, int32_t intervalSeconds);
    void BeginFrame();
    void EndFrame();
    void BeginStep();
    void EndStep();
    void Push(int32_t kind, int32_t id);
    void Pop();
    // Open sections; PopTo closes sections until `depth` remain (those left open by a run
    // that an error unwound are closed with the section that contains them).
    int32_t Depth() const { return int32_t(m_stack.size()); }
    void PopTo(int32_t depth);
    void SetPaused(bool paused);
    void SetEnabled(bool enabled);
    void Dump();
    void WriteFrameData(IBuffer* reply);
    void ResetFrameData();
    void Shutdown();

    // What the runner and the frame tick read.
    bool Initialised() const { return m_initialised; }
    bool DumpToFile() const { return m_dumpToFile; }
    const std::string& DumpPath() const { return m_dumpPath; }
    // The profiler's time of the previous frame, handed over at BeginFrame.
    uint64_t FrameOverhead() const { return m_handedOverhead; }

    // For inspection (the debugger and tests).
    const std::vector<ProfilerNode>& Nodes() const { return m_nodes; }
    const std::vector<uint32_t>& FrameRecord() const { return m_record; }
    int32_t FrameCount() const { return m_frameCount; }
    uint64_t TotalFrameTime() const { return m_totalFrameTime; }
    uint64_t TotalFrameInterval() const { return m_totalFrameInterval; }
    uint64_t TotalStepTime() const { return m_totalStepTime; }
    uint64_t LastStepTime() const { return m_lastStepTime; }
    uint64_t Overhead() const { return m_overhead; }
    bool Enabled() const { return m_enabled; }
    bool Paused() const { return m_paused; }
    bool InFrame() const { return m_inFrame; }

private:
    void ResetTree();
    int32_t FindOrAddChild(int32_t parent, uint32_t key);
    const char* EntryName(uint32_t key, char* scratch, size_t scratchSize);

    uint64_t m_overhead = 0;
    uint64_t m_handedOverhead = 0;
    std::vector<Section> m_stack;
    std::vector<ProfilerNode> m_nodes;
    bool m_initialised = false;
    bool m_enabled = false;
    bool m_paused = false;
    bool m_inFrame = false;
    bool m_recordFrames = false;
    bool m_dumpToFile = false;
    std::string m_dumpPath;
    uint64_t m_lastDump = 0;
    std::vector<std::string> m_codeNames;   // copies: the report may outlive a code object
    bool m_codeNamesBuilt = false;
    int32_t m_dumpInterval = 0;
    int32_t m_frameCount = 0;
    int32_t m_builtinCount = 0;
    int32_t m_codeCount = 0;
    uint64_t m_frameBegin = 0;
    uint64_t m_totalFrameTime = 0;
    uint64_t m_totalFrameInterval = 0;
    uint64_t m_stepStart = 0;
    uint64_t m_totalStepTime = 0;
    uint64_t m_lastStepTime = 0;
    int32_t m_currentNode = 0;
    std::vector<uint32_t> m_record;
};
extern CProfiler g_Profiler;

// The clock the profiler reads (microseconds); null restores the engine clock.
void Profiler_SetClock(uint64_t (*now)());

// The os_type value named in the report's first line; this runner reports 0.
extern int32_t g_ProfilerOsType;

// A section for the extent of a scope, opened only while profiling is active. It closes every
// section opened inside it that is still open, so a run that an error cut short leaves the
// tree as it found it.
class ProfilerScope {
public:
    ProfilerScope(int32_t kind, int32_t id)
    {
        if (__builtin_expect(g_ProfilerActive, 0)) Open(kind, id);
    }
    ~ProfilerScope()
    {
        if (__builtin_expect(m_depth >= 0, 0)) Close();
    }
    ProfilerScope(const ProfilerScope&) = delete;
    ProfilerScope& operator=(const ProfilerScope&) = delete;

private:
    void Open(int32_t kind, int32_t id);
    void Close();
    int32_t m_depth = -1;
};

// The VM's script call and return, which open and close in different handlers.
inline void Profiler_BeginScope(int32_t kind, int32_t id)
{
    if (__builtin_expect(g_ProfilerActive, 0)) g_Profiler.Push(kind, id);
}
inline void Profiler_EndScope()
{
    if (__builtin_expect(g_ProfilerActive, 0)) g_Profiler.Pop();
}
