// A fixture with the standard objects set up on a fresh global object, and small helpers that
// call library functions the way compiled code does: members read with [[Get]], functions
// called through JS_Call, constructors through their "[[Construct]]".
#pragma once
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>
#include "script/js_call.h"
#include "script/js_convert.h"
#include "script/js_object.h"
#include "script/js_stdlib.h"
#include "script/vm.h"
#include "world/script_object.h"

// Switches the object model on around each test and gives it helpers that read members, call
// functions and construct objects without VM code. The helpers leave a thrown exception pending,
// so a test that expects one must collect it with TakeThrown before it ends; TearDown fails the
// test otherwise. Call, CallMember and New release the argument values they are given.
class JSLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_ObjectModelOn = true;
        // A global object that already has 16 slots or more is kept from the previous test; only a
        // missing or smaller one is replaced.
        if (!g_GlobalObject || g_GlobalObject->slotCount < 16) g_GlobalObject = ZLObject_New(16, VALUE_UNSET);
        JS_InitStandardObjects();
    }
    void TearDown() override
    {
        // TakeThrown also clears the exception, so a leftover fails this test without spilling
        // into the next one.
        EXPECT_EQ(TakeThrown(), "") << "an exception was left pending";
        g_ObjectModelOn = false;
    }

    static RValue Str(const char* text)
    {
        RValue v = Value_Undefined();
        Value_SetString(v, text);
        return v;
    }
    // Gives unset both for an absent member and for a value that is no object, so lookups can be
    // nested without a check in between.
    static RValue Member(const RValue& object, const char* name)
    {
        RValue v = Value_Unset();
        if (Value_Kind(object) == VALUE_OBJECT) JS_Get(object.obj, v, name);
        return v;
    }
    static RValue Global(const char* name) { return Member(Value_Object(g_GlobalObject), name); }
    static RValue Call(const RValue& self, const RValue& function, std::vector<RValue> args = {})
    {
        RValue result = Value_Undefined();
        // A self that is not an object is replaced by the global object, so primitive receivers
        // cannot be passed this way.
        ZLObjectBase* thisObject = Value_Kind(self) == VALUE_OBJECT ? self.obj : g_GlobalObject;
        JS_CallValue(thisObject, result, function, int(args.size()), args.data());
        for (RValue& a : args) Value_Release(a);
        return result;
    }
    static RValue CallMember(const RValue& object, const char* name, std::vector<RValue> args = {})
    {
        RValue f = Member(object, name);
        RValue r = Call(object, f, std::move(args));
        Value_Release(f);
        return r;
    }
    static RValue New(const char* constructor, std::vector<RValue> args = {})
    {
        RValue c = Global(constructor);
        RValue result = Value_Undefined();
        // The slot holds a plain function pointer. Without one the test is marked as failed but
        // goes on, and the result stays undefined.
        auto construct = Value_Kind(c) == VALUE_OBJECT
                             ? reinterpret_cast<JSConstructFn>(JS_InternalPointer(c.obj, "[[Construct]]"))
                             : nullptr;
        if (construct) construct(result, c.obj, nullptr, int(args.size()), args.data());
        else ADD_FAILURE() << constructor << " has no [[Construct]]";
        for (RValue& a : args) Value_Release(a);
        return result;
    }
    static std::string Text(const RValue& v)
    {
        RValue s = Value_Undefined();
        JS_ToString(s, v);
        const char* c = Value_GetCString(s);
        std::string text = c ? c : "";
        Value_Release(s);
        return text;
    }
    static double Number(const RValue& v) { return JS_NumberValue(v); }
    // "Name: message" of the pending exception (then cleared), or "" when none is pending.
    static std::string TakeThrown()
    {
        if (!g_VMException.pending) return "";
        // The state is cleared before the name and message are read, because Member and Text call
        // back into the library, which would otherwise run with an exception pending.
        g_VMException.pending = false;
        g_VMException.inFlight = false;
        g_VMInterrupt = 0;
        RValue thrown = g_VMException.thrown;
        // The thrown value moves into the local and the slot is reset, so it is released once, at
        // the end of this function.
        g_VMException.thrown = Value_Undefined();
        std::string text;
        if (Value_Kind(thrown) == VALUE_OBJECT) {
            RValue n = Member(thrown, "name"), m = Member(thrown, "message");
            text = Text(n) + ": " + Text(m);
            Value_Release(n);
            Value_Release(m);
        } else {
            // A thrown value that is no object has no name, so throwing 5 gives "thrown 5".
            text = "thrown " + Text(thrown);
        }
        Value_Release(thrown);
        return text;
    }
};

// Runs a Node.js program and hands back its output lines.
inline std::vector<std::string> Node_Run(const std::string& program)
{
    char path[] = "/tmp/node_oracle_XXXXXX.js";
    // The 3 is the length of ".js", which mkstemps must leave alone behind the six X characters.
    const int fd = mkstemps(path, 3);
    std::vector<std::string> lines;
    // An empty list is the sign of failure here and also when node cannot be started, so callers
    // compare the number of lines before they index it.
    if (fd < 0) return lines;
    FILE* f = fdopen(fd, "w");
    fwrite(program.data(), 1, program.size(), f);
    // Closing flushes the program to disk before node opens it.
    fclose(f);
    FILE* pipe = popen((std::string("TZ=UTC node ") + path).c_str(), "r");
    if (pipe) {
        std::string line;
        // c is an int so that EOF stays distinct from the byte 255. Lines have no length limit.
        for (int c; (c = fgetc(pipe)) != EOF;) {
            if (c == '\n') lines.push_back(line), line.clear();
            else line.push_back(char(c));
        }
        // Keeps a last line that has no newline.
        if (!line.empty()) lines.push_back(line);
        pclose(pipe);
    }
    unlink(path);
    return lines;
}
