// State shared by the Steam files: the bound entry points, the interfaces and the handler
// plumbing every area builds on.
#pragma once
#include "services/steam_flat.h"

struct SteamApi {
#define STEAM_API_FIELD(ret, name, params) ret(*name) params = nullptr;
    STEAM_CORE_CALLS(STEAM_API_FIELD)
    STEAM_FLAT_CALLS(STEAM_API_FIELD)
#undef STEAM_API_FIELD
};

struct SteamState {
    bool wanted = false;
    void* library = nullptr;
    SteamApi api;
    void* client = nullptr;
    void* interfaces[STEAM_IF_COUNT] = {};
};
extern SteamState g_Steam;

inline void* Steam_If(int slot) { return g_Steam.interfaces[slot]; }

// A notification member: registers itself at construction, unregisters at destruction, and
// runs its owner's method with the notification record.
template <class Owner, class Record> struct SteamNotification : SteamHandler {
    using Method = void (*)(Owner*, const Record&);
    SteamNotification(int32_t id, Owner* owner, Method method)
        : SteamHandler{&SteamNotification::Dispatch, id}, owner_(owner), method_(method)
    {
        g_Steam.api.SteamAPI_RegisterCallback(this, id);
    }
    ~SteamNotification() { if (g_Steam.api.SteamAPI_UnregisterCallback) g_Steam.api.SteamAPI_UnregisterCallback(this); }
    SteamNotification(const SteamNotification&) = delete;
    SteamNotification& operator=(const SteamNotification&) = delete;

private:
    static void Dispatch(SteamHandler* self, const void* data, bool)
    {
        auto* me = static_cast<SteamNotification*>(self);
        me->method_(me->owner_, *static_cast<const Record*>(data));
    }
    Owner* owner_;
    Method method_;
};

// An asynchronous-call handler: armed with the call handle its call returned. Run clears the
// handle and calls OnResult; a handler that is done deletes itself there. Every live handler
// is on one list, so the shutdown can delete those whose results never came.
struct SteamCallResult : SteamHandler {
    explicit SteamCallResult(int32_t id) : SteamHandler{&SteamCallResult::Dispatch, id}
    {
        next_ = s_live;
        if (s_live) s_live->prev_ = this;
        s_live = this;
    }
    virtual ~SteamCallResult()
    {
        Disarm();
        if (prev_) prev_->next_ = next_;
        else s_live = next_;
        if (next_) next_->prev_ = prev_;
    }
    // Unregisters and deletes every handler still alive: at shutdown, before the library goes,
    // so no result of this run reaches one later.
    static void DeleteAll()
    {
        while (s_live) delete s_live;
    }
    SteamCallResult(const SteamCallResult&) = delete;
    SteamCallResult& operator=(const SteamCallResult&) = delete;
    // False when the call did not start (handle 0): nothing is registered.
    bool Arm(SteamAPICall call)
    {
        Disarm();
        handle_ = call;
        if (call) g_Steam.api.SteamAPI_RegisterCallResult(this, call);
        return call != 0;
    }
    void Disarm()
    {
        if (handle_ && g_Steam.api.SteamAPI_UnregisterCallResult) g_Steam.api.SteamAPI_UnregisterCallResult(this, handle_);
        handle_ = 0;
    }
    virtual void OnResult(const void* data, bool ioFailure) = 0;

private:
    static void Dispatch(SteamHandler* self, const void* data, bool ioFailure)
    {
        auto* me = static_cast<SteamCallResult*>(self);
        me->handle_ = 0;
        me->OnResult(data, ioFailure);
    }
    SteamAPICall handle_ = 0;
    SteamCallResult* prev_ = nullptr;
    SteamCallResult* next_ = nullptr;
    static inline SteamCallResult* s_live = nullptr;
};

// Arms a fresh handler; one whose call did not start is deleted at once (it never runs).
template <class H> inline void Steam_ArmOrDrop(H* handler, SteamAPICall call)
{
    if (!handler->Arm(call)) delete handler;
}

// Whether a 64-bit game id names the running app.
bool Steam_IsOurGame(uint64_t gameId);
uint32_t Steam_RunningAppId();
bool Steam_LoggedOn();

void Steam_UserStats_Init();
void Steam_UserStats_Service();
void Steam_UserStats_Release();
void Steam_RemoteStorage_Init();
void Steam_RemoteStorage_Release();
void Steam_Screenshots_Init();
void Steam_Screenshots_Release();
void Steam_Friends_Init();
void Steam_Friends_Release();
void Steam_UGC_Init();
void Steam_UGC_Release();
