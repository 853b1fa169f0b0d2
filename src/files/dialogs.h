// The small dialogs that ask the player something: a yes/no question, a line of text, a
// message with OK and a user-name and password form. The question and the text input also run
// modally; all four run asynchronously, one at a time in the order they were asked for, and
// answer with other-event 63 and a map in async_load.
//
// Stand-ins: the modal question is an SDL message box; text input, login and every
// asynchronous dialog run "zenity" (g_DialogProgram in tests) as a child with an argument
// vector, polled by the asynchronous pass so that the game never waits for it. Without the
// program, input and login answer Cancel and the asynchronous question and message fall back
// to an SDL box opened from the pass. With "-headless" every dialog answers Cancel/No at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bytes of text an answer keeps (longer answers are cut at a character boundary).
constexpr size_t DIALOG_ANSWER_BYTES = 8193;

enum DialogKind : uint32_t { DIALOG_INPUT = 0, DIALOG_QUESTION = 1, DIALOG_MESSAGE = 2, DIALOG_LOGIN = 3 };

// Modal: the caller waits for the answer. True after Yes.
bool Dialog_Question(const char* caption, const char* text);
// Modal text input: true after OK, *answer the typed text; after Cancel *answer is untouched.
bool Dialog_InputQuery(const char* caption, const char* prompt, const char* defaultText, std::string* answer);

// Asynchronous: each returns its request id at once.
int32_t DialogAsync_InputQuery(const char* caption, const char* prompt, const char* defaultText);
int32_t DialogAsync_Question(const char* caption, const char* text);
int32_t DialogAsync_Message(const char* caption, const char* text);
int32_t DialogAsync_Login(const char* defaultUser, const char* defaultPassword);

// The SDL box behind the modal question and the fallbacks: 1 for Yes/OK, 0 for No, -1 when no
// box could be shown. Tests replace it.
using DialogBoxFn = int (*)(const char* caption, const char* text, bool question);
extern DialogBoxFn g_DialogBox;

// The dialog program's arguments for a kind (program name not included). The login never
// carries its default password: the field starts empty.
std::vector<std::string> Dialog_ProgramArguments(DialogKind kind, const char* caption, const char* text,
                                                 const char* defaultText);
// An answer as the program printed it: one trailing line break dropped, then cut to
// DIALOG_ANSWER_BYTES without splitting a UTF-8 character.
std::string Dialog_TrimAnswer(std::string text);
// The text cut to DIALOG_ANSWER_BYTES without splitting a UTF-8 character.
std::string Dialog_CutText(std::string text);
// The answer's leading number as the C library's text-to-double reads it (0 when none).
double Dialog_LeadingNumber(const char* text);

// Requests asked for and not yet answered by their event (tests).
size_t DialogQueue_Count();
