#pragma once
// Standard output captured for the life of a scope.  A failed ASSERT returns
// from the test: the capture ends with it, so the failure's message is seen
// and the next test does not start inside a capture (GoogleTest aborts then).
#include <gtest/gtest.h>

#include <string>

class CapturedStdout {
public:
    CapturedStdout() { testing::internal::CaptureStdout(); }
    ~CapturedStdout() { Take(); }
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;

    // What was written since the start; the capture ends.
    std::string Take()
    {
        if (!capturing)
            return std::string();
        capturing = false;
        return testing::internal::GetCapturedStdout();
    }

private:
    bool capturing = true;
};
