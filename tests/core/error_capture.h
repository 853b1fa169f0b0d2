// Captures runtime errors through the trap instead of ending the test process.
#pragma once
#include <string>
#include <vector>
#include "script/errors.h"

struct ErrorCapture {
    static inline std::vector<std::string> texts;
    ErrorCapture()
    {
        texts.clear();
        Error_SetTrap([](const char* text) { texts.emplace_back(text); });
    }
    ~ErrorCapture() { Error_SetTrap(nullptr); }
    std::string Last() const { return texts.empty() ? std::string() : texts.back(); }
    size_t Count() const { return texts.size(); }
};
