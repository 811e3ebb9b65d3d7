#pragma once
// Helpers for tests that build the main window: a temporary home folder (the
// configuration and the default project live there), answers to modal
// dialogs given from a timer, and waiting on the event loop.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/MainWindow.h"
#include "app/Resources.h"
#include "forms/MainWindowForm.h"
#include "log/Log.h"
#include "project/Configuration.h"
#include "stabilizer/WorkerHolder.h"
#include "tests/support/Environment.h"
#include "tests/support/Waits.h"

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace windowtest {

using Answer = std::function<void(QWidget*)>;

// Answers the next modal dialogs in turn, one answer each (polled every 10 ms).
// The timer that answers them goes once the last is given; a test that
// expects some of them never to come deletes it itself.
inline QPointer<QTimer> AnswerInTurn(std::vector<Answer> answers)
{
    auto queue = std::make_shared<std::deque<Answer>>(answers.begin(), answers.end());
    auto last = std::make_shared<QPointer<QWidget>>();
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, queue, last] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == last->data() || !modal->isVisible())
            return;
        *last = modal;
        const Answer answer = queue->front();
        queue->pop_front();
        if (queue->empty()) {
            timer->stop();
            timer->deleteLater();
        }
        answer(modal);
    });
    timer->start();
    return timer;
}

// Clicks the given button of a question box; records its title.
inline Answer Question(QMessageBox::StandardButton button, QString* title = nullptr)
{
    return [button, title](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr) << "expected a question, got " << modal->metaObject()->className();
        if (title)
            *title = box->windowTitle();
        box->button(button)->click();
    };
}

// Types path into a file dialog and accepts it; records its title.
inline Answer File(const QString& path, QString* title = nullptr)
{
    return [path, title](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr) << "expected a file dialog, got " << modal->metaObject()->className();
        if (title)
            *title = dialog->windowTitle();
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
    };
}

inline Answer CancelFile()
{
    return [](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr) << "expected a file dialog, got " << modal->metaObject()->className();
        dialog->reject();
    };
}

inline void AnswerQuestion(QMessageBox::StandardButton button, QString* title = nullptr)
{
    AnswerInTurn({Question(button, title)});
}

// Processes events until done() holds or ms have passed (by default as long
// as a whole job may take on a busy machine); true when it held.
inline bool WaitFor(const std::function<bool()>& done, int ms = waits::kJobMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QJsonObject ReadJson(const QString& path) { return QJsonDocument::fromJson(ReadAll(path)).object(); }

inline void WriteJson(const QString& path, const QJsonObject& object)
{
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(object).toJson());
}

// Level-3 texts of the log so far.
inline QStringList Errors()
{
    QStringList texts;
    for (const LogEntry* e : TheLog.Entries())
        if (e->level == 3)
            texts << e->text;
    return texts;
}

// The worker holder as start-up finds it (no worker, no stabilizer) for the
// test, and so again after it: a worker or a stand-in stabilizer of one test
// never serves the next one of the same program.
struct WorkerHolderGuard {
    WorkerHolderGuard() { EXPECT_EQ(WorkerHolder.thread, nullptr) << "a test before left its worker"; }
    ~WorkerHolderGuard() { WorkerHolder.Release(); }
};

// A fresh home folder for the test's whole life; the window is built on it.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        homeVariable.emplace(testsupport::Variables{{"HOME", home.path().toUtf8().constData()}});
        RegisterResources();
        TheLog.ClearEntries();
    }
    void TearDown() override { window.reset(); }

    QString Home(const QString& name = QString()) const
    {
        return name.isEmpty() ? home.path() : home.filePath(name);
    }
    QString DefaultProject() const { return Home("Kavoret/Start/Start.kvprj"); }

    // Writes a configuration file naming the last project and the auto-load switch.
    void WriteConfiguration(const QString& projectFile, bool autoLoad)
    {
        WriteJson(Configuration::FilePath(), QJsonObject{{"ProjectFile", projectFile},
                                                         {"AutoLoadLastProject", autoLoad}});
    }

    MainWindow& Start(const QString& argument = QString())
    {
        window = std::make_unique<MainWindow>(argument);
        return *window;
    }
    Ui_MainWindow& Form() { return *window->Form(); }

    WorkerHolderGuard holder;  // released after the window has gone
    QTemporaryDir home;
    std::optional<testsupport::ScopedEnvironment> homeVariable;
    std::unique_ptr<MainWindow> window;
};

}  // namespace windowtest
