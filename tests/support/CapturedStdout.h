#pragma once
// Standard output captured for the life of a scope.  A failed ASSERT returns
// from the test: the capture ends with it, so the next test does not start
// inside a capture (GoogleTest aborts then).  GoogleTest prints a failure's
// message on standard output as it happens: when the test has failed, what
// was captured is printed as the capture ends, so no message is lost.
#include <gtest/gtest.h>

#include <cstdio>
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
        std::string text = testing::internal::GetCapturedStdout();
        if (testing::Test::HasFailure()) {
            std::fputs(text.c_str(), stdout);
            std::fflush(stdout);
        }
        return text;
    }

private:
    bool capturing = true;
};
