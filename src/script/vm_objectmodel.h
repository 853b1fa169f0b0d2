// The object model's conversions and comparisons as the VM handlers use them in modes 1 and 2,
// and the handlers' object-model paths.
#pragma once
#include "script/js_convert.h"
#include "script/js_object.h"
#include "script/vm.h"

uint8_t* VM_ConvObjectModel(uint32_t word, uint8_t* sp, VMContext* context);
