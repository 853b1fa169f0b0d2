// Script exceptions of the object model: the error objects, the try records that compiled code
// pushes and pops, and the dispatcher that finds the handler of a thrown value.
//
// A throw fills g_VMException (vm.h) and picks the handler: the innermost call frame, in the
// running context or one of the contexts it was called from, that holds a try record. The
// handler's run loop then leaves the frames above it, pushes a copy of the thrown value and
// goes on at the record's catch (else finally) offset. Runs between the thrower and the
// handler end, and the natives between them see the pending status 2.
#pragma once
#include <cstdint>
#include "core/builtins.h"
#include "core/value.h"

struct ZLObjectBase;
struct CInstance;
struct VMContext;

// One entered try statement; each call frame heads a list of them.
struct TryRecord {
    TryRecord* previous;
    int32_t catchOffset;     // -1: none
    int32_t finallyOffset;   // -1: none
    // Not 0: no try statement but the mark of the throw with this number, which a finally block
    // of the frame holds (left under the record that the throw entered the finally block of).
    // When the frame ends with that throw still held, its code left the finally block by a
    // return or an exit, and the throw is over. Dispatch and unhooking pass over it.
    uint32_t heldThrow = 0;
};

// The seven error types, in the order of their constructors.
enum JSErrorKind : int {
    JS_ERROR_ERROR, JS_ERROR_EVAL, JS_ERROR_RANGE, JS_ERROR_REFERENCE, JS_ERROR_SYNTAX, JS_ERROR_TYPE, JS_ERROR_URI,
    JS_ERROR_KIND_COUNT
};
extern const char* const g_JSErrorNames[JS_ERROR_KIND_COUNT];
// Their prototypes; null until the standard objects are set up.
extern ZLObjectBase* g_JSErrorPrototypes[JS_ERROR_KIND_COUNT];

// A new error object: class "Error", "name", "message" (the text of the first argument, "" without).
void JS_Error_Construct(const char* name, ZLObjectBase* prototype, RValue& result, ZLObjectBase* function, CInstance* other,
                        int argc, RValue* args);
// The constructor ("[[Construct]]") and the call ("[[Call_Cpp]]") of one error type.
using JSErrorConstructFn = void (*)(RValue& result, ZLObjectBase* function, CInstance* other, int argc, RValue* args);
extern const JSErrorConstructFn g_JSErrorConstructors[JS_ERROR_KIND_COUNT];
extern const BuiltinFn g_JSErrorCalls[JS_ERROR_KIND_COUNT];

// Makes an error object of the kind with the message and throws it.
void JS_ThrowError(JSErrorKind kind, const char* message);
void JS_ThrowSyntaxError(const char* message);

// Throws a value (as the throw statement): the current exception value becomes a counted copy.
void JS_Throw(const RValue& value);
// Finds the handler of the current exception value. With no run active the exception stays
// pending for the native caller; with runs but no handler, the runtime error "Unable to find a
// handler for exception ..." is reported and nothing stays pending.
void JS_DispatchException();

// The message of the current exception value (an error's "message", or a thrown string).
const char* JS_ExceptionMessage();

// Frees a frame's whole list of try records.
void JS_FreeTryRecords(void*& head);
// The try records still allocated (tests: every frame frees its list).
int64_t JS_LiveTryRecords();

// Called by a run loop that sees a pending exception for its own context: leaves the frames
// above the handler's frame and returns the stack pointer with a copy of the value pushed.
// Every frame it ends, and the handler's own, gives back what it had pushed (`top`: the
// innermost frame's stack as the throwing instruction found it, or null when not known), and
// the handler's frame leaves the with-statements it was inside.
uint8_t* JS_ResumeAtHandler(VMContext* context, const uint8_t* top);

// The internal built-ins of the try statement and of throw.
void F_JS_TryHook(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_TryUnhook(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_ThrowBuiltin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_FinishCatch(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_FinishFinally(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
