#pragma once
// Log messages from threads other than the GUI thread: a fixed-size record
// is queued in the worker object and drained into the Log on the GUI thread.
#include <cstdint>

struct LogRecord {
    int32_t level;   // LogLevel, passed through unchecked
    char text[80];   // NUL-terminated, at most 79 bytes of text
};

// Posts one message from any thread; dropped while no worker exists.
void LogFromThread(int level, const char* text);

// Copies text into dest (capacity bytes including the NUL) without splitting a
// UTF-8 sequence: the cut falls before the last whole character that fits.
void CopyTextCut(char* dest, int capacity, const char* text);
