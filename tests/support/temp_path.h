// A path in the test temporary folder that belongs to this process alone.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

// CTest runs every test case as its own process, many at once: files a test writes under a fixed
// name would be rewritten by a neighbour while it reads them. The process id keeps them apart.
inline std::string TestTempPath(const std::string& name)
{
    return testing::TempDir() + std::to_string(getpid()) + "_" + name;
}
