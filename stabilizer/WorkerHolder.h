#pragma once
#include <cstdint>

class OpCVThread;
class Stabilize;

// Owner of the one stabilizer and the one worker thread.
struct WorkerHolderRecord {
    Stabilize* stabilizer = nullptr;  // owning
    int32_t kind = 1;
    OpCVThread* thread = nullptr;     // owning; set once when the worker is created
    ~WorkerHolderRecord();
};

extern WorkerHolderRecord WorkerHolder;
