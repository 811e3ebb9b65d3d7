#include <QApplication>
#include <QString>

#include "app/AppFont.h"
#include "app/MainWindow.h"
#include "app/Resources.h"
#include "stabilizer/WorkerHolder.h"

namespace {

// How long the end of the program waits for a job to answer its stop.  A job
// answers within a frame; one that takes longer ends with the process, which
// leaves no file half-written (each is written beside its target and renamed
// into place).
constexpr int kJobEndWaitMs = 5000;

}  // namespace

int main(int argc, char* argv[])
{
    RegisterResources();
    QApplication application(argc, argv);
    LoadApplicationFont();
    const QString projectPath = argc >= 2 ? QString::fromUtf8(argv[1]) : QString();
    MainWindow window(projectPath);
    window.show();
    const int result = application.exec();
    // The window's close asked the job to stop; one whose source is stuck
    // in the kernel does not answer and must not keep the program alive.
    EndWorkerOrExit(result, kJobEndWaitMs);
    return result;
}
