// Timelines: lists of moments (a step number and an event or a script) that instances run
// through, and the table of timelines by index with their names.
#pragma once
#include <cstdint>
#include <vector>

struct CEvent;
class GameDataReader;

struct CTimeLine {
    // One per moment: a CEvent pointer, or a script index n stored as 2n + 1.
    std::vector<uintptr_t> entries;
    std::vector<int32_t> times;   // ascending

    CTimeLine() = default;
    virtual ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    int32_t GetCount() const { return int32_t(entries.size()); }
    int32_t GetTime(int32_t index) const;
    uintptr_t GetEvent(int32_t index) const;
    int32_t FindMoment(int32_t time) const;
    int32_t FindFirstAtOrAfter(double x) const;
    int32_t FindLastAtOrBefore(double x) const;
    void AddMomentScript(int32_t time, int32_t script);
    void ReplaceMomentScript(int32_t time, int32_t script);
    void ClearMoment(int32_t time);
    void Clear();
    bool Compile();
};

int32_t TimeLine_Count();
bool TimeLine_Exists(int32_t index);
const char* TimeLine_GetName(int32_t index);
int32_t TimeLine_Find(const char* name);
CTimeLine* TimeLine_Get(int32_t index);
int32_t TimeLine_Add();
bool TimeLine_Delete(int32_t index);
// timeline_moment_add_script.
void TimeLine_MomentAddScript(int32_t index, int32_t time, int32_t script);
// The TMLN chunk (body at a file offset).
bool TimeLine_Load(GameDataReader& reader, uint32_t body, uint32_t length);
bool TimeLine_Prepare();
void TimeLine_Init();
void TimeLine_FreeAll();
// Appends a timeline made elsewhere (tests, tools) under an owned copy of the name.
int32_t TimeLine_AddWith(CTimeLine* timeline, const char* name);
