#pragma once
// Helpers shared by the video tests: reading a pipeline to its end and
// seeing what reached the log.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <vector>

#include "app/Log.h"
#include "stabilizer/OpCVThread.h"
#include "stabilizer/WorkerHolder.h"
#include "tests/support/TestMedia.h"
#include "video/VideoPipeline.h"

namespace videotest {

// The frame numbers drawn in every frame read until the end (or `limit`).
inline std::vector<int> ReadNumbers(VideoPipeline& pipeline, int limit = 100000)
{
    std::vector<int> numbers;
    cv::Mat frame;
    while (static_cast<int>(numbers.size()) < limit && pipeline.ReadFrame(frame) == 0)
        numbers.push_back(testmedia::ReadFrameNumber(frame));
    return numbers;
}

inline std::vector<int> Range(int first, int count)
{
    std::vector<int> v;
    for (int i = 0; i < count; ++i)
        v.push_back(first + i);
    return v;
}

// A worker exists, as after start-up, so LogFromThread reaches TheLog.
struct LogFixture : ::testing::Test {
    std::unique_ptr<OpCVThread> worker;
    void SetUp() override
    {
        static QWidget* container = nullptr;
        if (!container) {
            container = new QWidget;
            TheLog.SetupForm(container);
        }
        TheLog.ClearEntries();
        worker = std::make_unique<OpCVThread>(nullptr);
        QObject::connect(worker.get(), &OpCVThread::SignalLogEntry, worker.get(), &OpCVThread::AddLogEntry);
        WorkerHolder.thread = worker.get();
    }
    void TearDown() override
    {
        QCoreApplication::processEvents();
        WorkerHolder.thread = nullptr;
        worker.reset();
    }
    // Texts of the given level in the log, after the queued posts arrived.
    static QStringList Texts(int level)
    {
        QCoreApplication::processEvents();
        QStringList texts;
        for (const LogEntry* e : TheLog.Entries())
            if (e->level == level)
                texts << e->text;
        return texts;
    }
};

}  // namespace videotest
