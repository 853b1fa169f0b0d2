#include "files/async_events.h"

// not built yet: the asynchronous pass of the game step takes these posts; until it exists
// they wait here in order.
namespace {
std::vector<AsyncPost> s_posts;
}

void Async_PostEvent(int32_t mapIndex, int32_t eventCode) { s_posts.push_back({mapIndex, eventCode}); }
std::vector<AsyncPost>& Async_PendingPosts() { return s_posts; }
