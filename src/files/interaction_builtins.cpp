// The interaction built-ins: messages, questions, text input (modal and asynchronous), the
// high-score table, file-name dialogs and the legacy names this platform answers without
// showing anything. The keyboard, mouse and joystick queries are the input family's.
#include "core/arg_reader.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/console.h"
#include "files/dialogs.h"
#include "files/high_score.h"
#include "files/interaction.h"
#include "platform/error_windows.h"
#include "platform/messages.h"
#include "platform/splash_player.h"
#include "world/error_report.h"
#include "world/input_state.h"
#include "world/run_globals.h"

namespace {

using A = ArgReader;

// Gives each built-in the one signature that the function table expects; the two unnamed instance
// parameters are not used by any function here.
#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
// Declares the reader "a" for n arguments, so n should agree with the count in the function's
// table row. The cast to void quiets the unused-parameter warning in built-ins that return
// nothing.
#define ARGS(n) \
    A a(args, argc, n); \
    (void)result

void Say(const char* line) { g_TraceConsole->Print(line); }

// Reads the arguments the way the original forms did, with no further effect.
BUILTIN(F_ReadBool) { ARGS(1); (void)a.B(0); }
BUILTIN(F_ReadText) { ARGS(1); (void)Arg_GetString(args, 0); }
BUILTIN(F_ReadInt) { ARGS(1); (void)a.I(0); }
BUILTIN(F_ReadTwoInts) { ARGS(2); (void)a.I(0); (void)a.I(1); }
BUILTIN(F_ReadReal) { ARGS(1); (void)Arg_GetReal(args, 0); }
BUILTIN(F_ReadThreeInts) { ARGS(3); (void)a.I(0); (void)a.I(1); (void)a.I(2); }
BUILTIN(F_Nothing) { (void)result; (void)argc; (void)args; }
// Registered with no arguments: a flag is read only when the script passed one.
BUILTIN(F_DoubleClickEnable)
{
    (void)result;
    if (argc >= 1) (void)Arg_GetBool(args, 0);
}

// The part shared by the splash built-ins. Only the first argument, the file name, is used; the
// others are accepted and ignored.
template <SplashKind Kind> void Splash(RValue* args)
{
    // Indexed by the integer value of Kind, so the order here must follow the order of the
    // SplashKind enumerators: video, image, text.
    static const char* const kMissing[] = {"Video file not found (or name too long).", "Image file not found.",
                                           "Text file not found."};
    if (!SplashPlayer_Show(Kind, Arg_GetString(args, 0))) Error_Report(kMissing[int(Kind)], false);
    IO_Clear();
}
// N is the argument count of the script name, which differs between names of the same kind:
// splash_show_text takes 2 and show_text takes 4, yet both run the same Splash<SplashKind::Text>.
template <SplashKind Kind, int N> BUILTIN(F_Splash) { ARGS(N); Splash<Kind>(a.pad.args); }

BUILTIN(F_ShowMessage)
{
    ARGS(1);
    // The temporary string lives until the end of the full expression, so the pointer stays valid
    // for as long as the dialog blocks.
    Interaction_Message(Interaction_TextOf(a.pad.args[0]).c_str(), true);
}
BUILTIN(F_ShowQuestion)
{
    ARGS(1);
    std::string text = Interaction_TextOf(a.pad.args[0]);
    // The script gets the real 1 for yes and 0 for anything else.
    Value_SetReal(result, Interaction_Question(Interaction_DialogCaption(), text.c_str(), true) ? 1 : 0);
}
BUILTIN(F_ShowMessageAsync)
{
    ARGS(1);
    std::string text = Interaction_TextOf(a.pad.args[0]);
    // Returns at once with the number DialogAsync_Message gives, not with the player's answer.
    // Input is cleared here directly, since this path does not go through Interaction_Message.
    Value_SetReal(result, DialogAsync_Message(Interaction_DialogCaption(), text.c_str()));
    IO_Clear();
}
BUILTIN(F_ShowQuestionAsync)
{
    ARGS(1);
    std::string text = Interaction_TextOf(a.pad.args[0]);
    Value_SetReal(result, DialogAsync_Question(Interaction_DialogCaption(), text.c_str()));
    IO_Clear();
}
BUILTIN(F_ShowError) { ARGS(2); Error_Report(Arg_GetString(args, 0), a.B(1)); }
BUILTIN(F_ShowInfo) { ARGS(0); Say("show_info(str) not supported\n"); IO_Clear(); }
// Unlike show_info, this one sets a result, the real 0, and leaves the input state alone.
BUILTIN(F_LoadInfo) { ARGS(1); Say("load_info(str) not supported\n"); Value_SetReal(result, 0); }

// Draws nothing: the argument is read and input is cleared, so a script that calls it simply
// carries on.
BUILTIN(F_HighscoreShow) { ARGS(1); (void)a.I(0); IO_Clear(); }
BUILTIN(F_HighscoreSetFont) { ARGS(3); (void)Arg_GetString(args, 0); (void)a.I(1); (void)a.I(2); }
// Only the second of the three strings has an effect, as the name shown for places nobody holds;
// the first and third are ignored.
BUILTIN(F_HighscoreSetStrings) { ARGS(3); HighScore_SetNobodyName(Arg_GetString(args, 1)); }
BUILTIN(F_HighscoreShowExt) { ARGS(7); IO_Clear(); }
BUILTIN(F_HighscoreClear) { ARGS(0); HighScore_Clear(); }
BUILTIN(F_HighscoreAdd) { ARGS(2); HighScore_Add(Arg_GetString(args, 0), a.I(1)); }
// Enters the run's current score under the fixed name "DEFAULT" without asking the player for one.
BUILTIN(F_HighscoreAddCurrent) { ARGS(0); HighScore_Add("DEFAULT", g_Run.score); IO_Clear(); }
BUILTIN(F_HighscoreValue) { ARGS(1); Value_SetReal(result, HighScore_GetValue(a.I(0))); }
BUILTIN(F_HighscoreName)
{
    ARGS(1);
    const char* name = HighScore_GetName(a.I(0));
    // HighScore_GetName can return null, which becomes "" here so that the script always receives
    // a string.
    Value_SetString(result, name ? name : "");
}
BUILTIN(F_DrawHighscore) { ARGS(4); HighScore_Draw(a.I(0), a.I(1), a.I(2), a.I(3)); }

// The legacy names answered with a console line only.
template <const char* Line, bool Clear, int Result> BUILTIN(F_NotSupported)
{
    (void)argc; (void)args;
    // Line is a template argument, so every unsupported name gets its own function with its
    // message built in, and the table needs no extra column for it.
    Say(Line);
    if (Clear) IO_Clear();
    // A negative Result means the built-in returns nothing and the result is left untouched. For
    // example, show_message_ext uses 1, show_menu uses 0 and message_alpha uses -1.
    if (Result >= 0) Value_SetReal(result, Result);
}
template <const char* Line, bool Clear> BUILTIN(F_NotSupportedText)
{
    (void)argc; (void)args;
    // The variant for names whose callers expect text: the result is always the empty string, the
    // same value the file-name built-ins return after a cancelled dialog.
    Say(Line);
    if (Clear) IO_Clear();
    Value_SetString(result, "");
}
// The lines keep the original's spelling, which scripts and logs may look for.
constexpr char kShowMessageExt[] = "show_message_ext(str,but1,but2,but3) not impleneted\n";
// These are named arrays because a string literal cannot be a template argument, while an array
// with static storage can.
constexpr char kMessageBackground[] = "message_background(back) not impleneted\n";
constexpr char kMessageButton[] = "message_button(spr) not impleneted\n";
constexpr char kMessageAlpha[] = "message_alpha(alpha) not impleneted\n";
constexpr char kMessageTextFont[] = "message_text_font(name,size,color,style) not impleneted\n";
constexpr char kMessageButtonFont[] = "message_button_font(name,size,color,style) not impleneted\n";
constexpr char kMessageInputFont[] = "message_input_font(name,size,color,style) not impleneted\n";
constexpr char kMessageMouseColor[] = "message_mouse_color(col) not impleneted\n";
constexpr char kMessageInputColor[] = "message_input_color(col) not impleneted\n";
constexpr char kMessagePosition[] = "message_position(x,y) not impleneted\n";
constexpr char kMessageSize[] = "message_size(w,h)not impleneted\n";
constexpr char kMessageCaption[] = "message_caption(show,str) not impleneted\n";
constexpr char kShowMenu[] = "show_menu(str,default) not implemented.\n";
constexpr char kShowMenuPos[] = "show_menu_pos(X,Y,str,default) not implemented.\n";
constexpr char kGetColor[] = "get_color(def) is not implemented\n";
constexpr char kGetDirectory[] = "get_directory(dname) not implemented.\n";
constexpr char kGetDirectoryAlt[] = "get_directory_alt(capt,root) not implemented.\n";

// The prompt is shown as given; only the default text gets the "#" conversion.
BUILTIN(F_GetString)
{
    ARGS(2);
    std::string answer;
    // The return value is ignored, so OK and Cancel are not told apart: the script gets whatever
    // the answer string holds, which starts out empty.
    Interaction_InputQuery(Arg_GetString(args, 0), Interaction_TextOf(a.pad.args[1]).c_str(), &answer);
    Value_SetString(result, answer.c_str());
}
BUILTIN(F_GetInteger)
{
    ARGS(2);
    std::string answer;
    // The result is set only after OK. After Cancel it keeps the value it had when the built-in
    // was called, so a cancelled dialog does not produce the default number.
    if (Interaction_InputQuery(Arg_GetString(args, 0), Interaction_TextOf(a.pad.args[1]).c_str(), &answer))
        Value_SetReal(result, Dialog_LeadingNumber(answer.c_str()));
}
BUILTIN(F_GetStringAsync)
{
    ARGS(2);
    std::string defaultText = Interaction_TextOf(a.pad.args[1]);
    // Serves both get_string_async and get_integer_async, so the two names behave alike up to this
    // point and the default is passed on as text even for an integer. As in the modal form, the
    // prompt goes in unconverted.
    Value_SetReal(result, DialogAsync_InputQuery(Interaction_DialogCaption(), Arg_GetString(args, 0), defaultText.c_str()));
}
// Both strings are passed as given, without the "#" conversion, and no caption is handed over.
BUILTIN(F_GetLoginAsync) { ARGS(2); Value_SetReal(result, DialogAsync_Login(Arg_GetString(args, 0), Arg_GetString(args, 1))); }

// Save picks the dialog and, through Interaction_GetFileName, which allow-list the chosen path
// joins: true for writing, false for reading.
template <bool Save> BUILTIN(F_GetFileName)
{
    ARGS(2);
    // The short form has no folder or caption to offer and passes null for both; the _ext form
    // below fills them from its third and fourth arguments.
    Value_SetString(result, Interaction_GetFileName(Save, Arg_GetString(args, 0), Arg_GetString(args, 1), nullptr, nullptr).c_str());
}
template <bool Save> BUILTIN(F_GetFileNameExt)
{
    ARGS(4);
    Value_SetString(result, Interaction_GetFileName(Save, Arg_GetString(args, 0), Arg_GetString(args, 1),
                                                    Arg_GetString(args, 2), Arg_GetString(args, 3))
                                .c_str());
}

BUILTIN(F_IoHandle) { ARGS(0); PumpMessages(); }

// Each row holds the script name, the function and the argument count, followed by a flag that is
// true only for the splash family, including show_image, show_video and show_text. Where a
// function uses ARGS, its count equals the one in the row, so change both together. Several names
// can share a function when they read the same arguments: highscore_set_border uses the same
// F_ReadBool as the splash switches.
const BuiltinRow kInteractionRows[] = {
    {"splash_set_caption", F_ReadText, 1, true},
    {"splash_set_fullscreen", F_ReadBool, 1, true},
    {"splash_set_border", F_ReadBool, 1, true},
    {"splash_set_size", F_ReadTwoInts, 2, true},
    {"splash_set_adapt", F_ReadBool, 1, true},
    {"splash_set_top", F_ReadBool, 1, true},
    {"splash_set_color", F_ReadInt, 1, true},
    {"splash_set_main", F_ReadBool, 1, true},
    {"splash_set_scale", F_ReadReal, 1, true},
    {"splash_set_cursor", F_ReadBool, 1, true},
    {"splash_set_interrupt", F_ReadBool, 1, true},
    {"splash_set_stop_key", F_ReadBool, 1, true},
    {"splash_set_stop_mouse", F_ReadBool, 1, true},
    {"splash_show_video", F_Splash<SplashKind::Video, 2>, 2, true},
    {"splash_show_image", F_Splash<SplashKind::Image, 2>, 2, true},
    {"splash_show_text", F_Splash<SplashKind::Text, 2>, 2, true},
    {"show_image", F_Splash<SplashKind::Image, 3>, 3, true},
    {"show_video", F_Splash<SplashKind::Video, 3>, 3, true},
    {"show_text", F_Splash<SplashKind::Text, 4>, 4, true},
    {"show_message", F_ShowMessage, 1, false},
    {"show_question", F_ShowQuestion, 1, false},
    {"show_message_async", F_ShowMessageAsync, 1, false},
    {"show_question_async", F_ShowQuestionAsync, 1, false},
    {"show_error", F_ShowError, 2, false},
    {"show_info", F_ShowInfo, 0, false},
    {"load_info", F_LoadInfo, 1, false},
    {"highscore_show", F_HighscoreShow, 1, false},
    {"highscore_set_background", F_ReadInt, 1, false},
    {"highscore_set_border", F_ReadBool, 1, false},
    {"highscore_set_font", F_HighscoreSetFont, 3, false},
    {"highscore_set_strings", F_HighscoreSetStrings, 3, false},
    {"highscore_set_colors", F_ReadThreeInts, 3, false},
    {"highscore_show_ext", F_HighscoreShowExt, 7, false},
    {"highscore_clear", F_HighscoreClear, 0, false},
    {"highscore_add", F_HighscoreAdd, 2, false},
    {"highscore_add_current", F_HighscoreAddCurrent, 0, false},
    {"highscore_value", F_HighscoreValue, 1, false},
    {"highscore_name", F_HighscoreName, 1, false},
    {"draw_highscore", F_DrawHighscore, 4, false},
    {"show_message_ext", F_NotSupported<kShowMessageExt, true, 1>, 4, false},
    {"message_background", F_NotSupported<kMessageBackground, false, -1>, 1, false},
    {"message_button", F_NotSupported<kMessageButton, false, -1>, 1, false},
    {"message_alpha", F_NotSupported<kMessageAlpha, false, -1>, 1, false},
    {"message_text_font", F_NotSupported<kMessageTextFont, false, -1>, 4, false},
    {"message_button_font", F_NotSupported<kMessageButtonFont, false, -1>, 4, false},
    {"message_input_font", F_NotSupported<kMessageInputFont, false, -1>, 4, false},
    {"message_mouse_color", F_NotSupported<kMessageMouseColor, false, -1>, 1, false},
    {"message_input_color", F_NotSupported<kMessageInputColor, false, -1>, 1, false},
    {"message_position", F_NotSupported<kMessagePosition, false, -1>, 2, false},
    {"message_size", F_NotSupported<kMessageSize, false, -1>, 2, false},
    {"message_caption", F_NotSupported<kMessageCaption, false, -1>, 2, false},
    {"show_menu", F_NotSupported<kShowMenu, true, 0>, 2, false},
    {"show_menu_pos", F_NotSupported<kShowMenuPos, true, 0>, 4, false},
    {"get_integer", F_GetInteger, 2, false},
    {"get_integer_async", F_GetStringAsync, 2, false},
    {"get_string", F_GetString, 2, false},
    {"get_string_async", F_GetStringAsync, 2, false},
    {"get_login_async", F_GetLoginAsync, 2, false},
    {"get_color", F_NotSupported<kGetColor, true, 0>, 1, false},
    {"get_open_filename", F_GetFileName<false>, 2, false},
    {"get_save_filename", F_GetFileName<true>, 2, false},
    {"get_open_filename_ext", F_GetFileNameExt<false>, 4, false},
    {"get_save_filename_ext", F_GetFileNameExt<true>, 4, false},
    {"get_directory", F_NotSupportedText<kGetDirectory, true>, 1, false},
    {"get_directory_alt", F_NotSupportedText<kGetDirectoryAlt, true>, 2, false},
    {"io_handle", F_IoHandle, 0, false},
    {"device_mouse_dbclick_enable", F_DoubleClickEnable, 0, false},
    {"browser_input_capture", F_Nothing, 1, false},
};

}  // namespace

// Sets the caption before adding the table, so that a built-in called from a script already finds
// it. The caption is copied from a temporary string, and a later change of the game's caption does
// not reach these dialogs unless Interaction_SetDialogCaption is called again.
void Interaction_RegisterBuiltins()
{
    Interaction_SetDialogCaption(Platform_GameCaption().c_str());
    Function_AddTable(kInteractionRows);
}
