// The asynchronous dialogs as requests of the asynchronous pass: a queue in which only the
// oldest request has its dialog open; the dialog program runs as a child whose output the pass
// reads without waiting; a finished dialog's event builds its map, lets the next dialog open
// and then reaches the game as other-event 63.
#include "core/ds_map.h"
#include "files/dialog_answer.h"
#include "files/dialogs.h"
#include "graphics/display.h"
#include "platform/file_dialog.h"
#include "platform/spawn.h"
#include "world/command_line.h"
#include "files/async_events.h"
#include <cerrno>
#include <csignal>
#include <deque>
#include <unistd.h>

namespace {

constexpr int ASYNC_EVENT_DIALOG = 63;

int Result(AsyncContext* context, void*, int32_t* asyncLoad);
void Tick(AsyncContext* context);

// Oldest first; only the front request has its dialog open.
std::deque<AsyncContext*> s_queue;
void Forget(AsyncContext* request)
{
    for (auto it = s_queue.begin(); it != s_queue.end(); ++it)
        if (*it == request) {
            s_queue.erase(it);
            return;
        }
}

struct DialogRequest : AsyncContext {
    // A request of the family's list with no url and no receive buffer; its answer travels in
    // its own fields.
    DialogRequest() : AsyncContext(nullptr, 0, Result, nullptr, nullptr, false) { tick = Tick; }

    DialogKind kind = DIALOG_INPUT;
    std::string caption, text, defaultText;
    int32_t answerStatus = 0;
    std::string answer;      // input and question: the text; login: user name, "#", password
    size_t userLength = 0;   // login: bytes of the user name in the answer
    pid_t child = -1;
    int childOutput = -1;
    std::string output;
    bool needsBox = false;   // no dialog program: the pass opens an SDL box instead

    ~DialogRequest() override
    {
        // Deleted with the whole list (the end of a run): it leaves the queue too.
        Forget(this);
        if (childOutput >= 0) close(childOutput);
        if (child > 0) {
            kill(child, SIGTERM);
            Spawn_Poll(child, nullptr);
        }
        Dialog_Wipe(defaultText);
        Dialog_Wipe(answer);
        Dialog_Wipe(output);
    }
};


void Complete(DialogRequest* request, int32_t status, std::string answer)
{
    request->answerStatus = status;
    request->answer = std::move(answer);
    request->status = ASYNC_DONE;
}

// The login program prints "user|password"; the answer becomes "user#password".
void CompleteLogin(DialogRequest* request, const std::string& output)
{
    size_t bar = output.find('|');
    std::string user = output.substr(0, bar);
    std::string joined = user + "#";
    if (bar != std::string::npos) joined.append(output, bar + 1, std::string::npos);
    joined = Dialog_TrimAnswer(std::move(joined));
    size_t length = std::min(user.size(), joined.size());
    Dialog_Wipe(user);
    if (length == 0) {
        Dialog_Wipe(joined);
        Complete(request, 0, {});
        return;
    }
    request->userLength = length;
    Complete(request, int32_t(length) + 1, std::move(joined));
}

// The answer of a dialog that was closed: confirmed (exit 0) or not.
void Finish(DialogRequest* request, bool confirmed)
{
    std::string output = confirmed ? Dialog_TrimAnswer(request->output) : std::string();
    Dialog_Wipe(request->output);
    switch (request->kind) {
    case DIALOG_INPUT: Complete(request, confirmed ? 1 : 0, std::move(output)); break;
    case DIALOG_QUESTION: Complete(request, confirmed ? 1 : 0, confirmed ? "1" : ""); break;
    case DIALOG_MESSAGE: Complete(request, confirmed ? 1 : 0, confirmed ? "OK" : ""); break;
    case DIALOG_LOGIN:
        if (confirmed) CompleteLogin(request, output);
        else Complete(request, 0, {});
        break;
    }
    Dialog_Wipe(output);
}

void Open(DialogRequest* request)
{
    if (g_CommandLine.headless) {
        Finish(request, false);
        return;
    }
    std::string program = Dialog_FindProgram();
    if (!program.empty()) {
        std::vector<std::string> argv = {program};
        for (std::string& a : Dialog_ProgramArguments(request->kind, request->caption.c_str(), request->text.c_str(),
                                                      request->defaultText.c_str()))
            argv.push_back(std::move(a));
        request->output.reserve(DIALOG_OUTPUT_LIMIT);
        request->child = Spawn_StartReading(argv, &request->childOutput);
        if (request->child > 0) return;
    }
    if (request->kind == DIALOG_QUESTION || request->kind == DIALOG_MESSAGE) request->needsBox = true;
    else Finish(request, false);
}

void ShowNext()
{
    if (!s_queue.empty()) Open(static_cast<DialogRequest*>(s_queue.front()));
}

// Reads what the child has printed so far; true once its output has ended.
bool DrainOutput(DialogRequest* request)
{
    char buffer[4096];
    for (;;) {
        ssize_t n = read(request->childOutput, buffer, sizeof buffer);
        if (n > 0) {
            size_t room = DIALOG_OUTPUT_LIMIT - std::min(DIALOG_OUTPUT_LIMIT, request->output.size());
            request->output.append(buffer, std::min(size_t(n), room));
            explicit_bzero(buffer, sizeof buffer);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n == 0 || errno != EAGAIN;
    }
}

void Tick(AsyncContext* context)
{
    auto* request = static_cast<DialogRequest*>(context);
    if (request->status == ASYNC_DONE) return;
    if (request->needsBox) {
        request->needsBox = false;
        bool question = request->kind == DIALOG_QUESTION;
        Finish(request, g_DialogBox(request->caption.c_str(), request->text.c_str(), question) == 1);
        return;
    }
    if (request->child <= 0) return;
    bool ended = DrainOutput(request);
    int code = -1;
    if (!ended || !Spawn_Poll(request->child, &code)) return;
    close(request->childOutput);
    request->childOutput = -1;
    request->child = -1;
    Finish(request, code == 0);
}

int Result(AsyncContext* context, void*, int32_t* asyncLoad)
{
    auto* request = static_cast<DialogRequest*>(context);
    int32_t map = DsMap_Create();
    DsMap_AddReal(map, "id", request->id);
    if (request->kind == DIALOG_INPUT || request->kind == DIALOG_QUESTION) {
        DsMap_AddString(map, "result", request->answer.c_str());
        DsMap_AddReal(map, "value", Dialog_LeadingNumber(request->answer.c_str()));
    } else if (request->kind == DIALOG_LOGIN) {
        std::string user = request->answer.substr(0, request->userLength);
        std::string password =
            request->userLength ? request->answer.substr(std::min(request->answer.size(), request->userLength + 1))
                                : std::string();
        DsMap_AddString(map, "username", user.c_str());
        DsMap_AddString(map, "password", password.c_str());
        Dialog_Wipe(user);
        Dialog_Wipe(password);
    }
    DsMap_AddReal(map, "status", request->answerStatus);
    *asyncLoad = map;
    // The next dialog opens now, before this one's event runs.
    if (!s_queue.empty() && s_queue.front() == request) s_queue.pop_front();
    ShowNext();
    return ASYNC_EVENT_DIALOG;
}

int32_t Ask(DialogKind kind, const char* caption, const char* text, const char* defaultText)
{
    Display_LeaveFullscreen();
    auto* request = new DialogRequest();
    request->kind = kind;
    request->caption = caption ? caption : "";
    request->text = text ? text : "";
    request->defaultText = defaultText ? defaultText : "";
    s_queue.push_back(request);
    if (s_queue.size() == 1) ShowNext();
    return request->id;
}

}  // namespace

int32_t DialogAsync_InputQuery(const char* caption, const char* prompt, const char* defaultText)
{
    return Ask(DIALOG_INPUT, caption, prompt, defaultText);
}
int32_t DialogAsync_Question(const char* caption, const char* text) { return Ask(DIALOG_QUESTION, caption, text, nullptr); }
int32_t DialogAsync_Message(const char* caption, const char* text) { return Ask(DIALOG_MESSAGE, caption, text, nullptr); }
// The default password is not kept: the dialog program never receives it, its field starts
// empty.
int32_t DialogAsync_Login(const char* defaultUser, const char*) { return Ask(DIALOG_LOGIN, "Login", defaultUser, nullptr); }

size_t DialogQueue_Count() { return s_queue.size(); }
