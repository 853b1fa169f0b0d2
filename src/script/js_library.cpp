/*
 * Answers whether a script exception is pending by reading the VM's exception record.
 */
#include "script/js_library.h"
#include "script/vm.h"

bool JSLib_ExceptionPending() { return g_VMException.pending; }
