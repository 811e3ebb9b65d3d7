// Pictures of the application for people: starts the main window on a fresh
// home folder, takes a made shaky clip through "Generate All" as a user does
// and saves a PNG of each main tab.  Usage: kavoret_screenshots OUTDIR
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "app/AppFont.h"
#include "app/MainWindow.h"
#include "app/Resources.h"
#include "forms/MainWindowForm.h"
#include "tests/support/TestMedia.h"

namespace {

bool WaitFor(const std::function<bool()>& done, int ms)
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

void ClickTab(Ui_MainWindow& form, int index)
{
    QTabBar* bar = form.tabWidgetMain->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    QApplication::processEvents();
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    // The pictures show the home folder's paths: a caller may name a neutral
    // one (scripts/help-screenshots does); otherwise a temporary folder.
    QTemporaryDir temporaryHome;
    QString homePath = qEnvironmentVariable("KAVORET_SCREENSHOT_HOME");
    if (homePath.isEmpty())
        homePath = temporaryHome.path();
    QDir().mkpath(homePath);
    qputenv("HOME", homePath.toUtf8());
    RegisterResources();
    QApplication application(argc, argv);
    LoadApplicationFont();
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(out);

    testmedia::ClipSpec clip;
    clip.width = 640;
    clip.height = 360;
    clip.frames = 120;
    clip.shake = true;
    clip.tag = "screenshots";
    const std::string made = testmedia::MakeClip(clip);
    if (made.empty())
        return 1;
    // The clip under a name a user's own video would have.
    const QString source = homePath + QStringLiteral("/Videos/holiday.mp4");
    QDir().mkpath(homePath + QStringLiteral("/Videos"));
    QFile::remove(source);
    if (!QFile::copy(QString::fromStdString(made), source)) {
        std::fprintf(stderr, "cannot copy the clip to %s\n", qPrintable(source));
        return 1;
    }

    MainWindow window{QString()};
    window.resize(1400, 900);
    window.show();
    Ui_MainWindow& form = *window.Form();
    form.lineEditSourceVideo->setText(source);
    form.checkBoxEnableZoom->setChecked(true);
    // A clean run: the first start's note about the default project's missing
    // source is cleared as a user would before starting.
    if (auto* clear = window.findChild<QPushButton*>("pushButtonClear"))
        clear->click();
    form.pushButtonGenerateAll->click();
    if (!WaitFor([&] { return !window.JobRunning(); }, 300000)) {
        std::fprintf(stderr, "Generate All did not end\n");
        return 1;
    }
    WaitFor([] { return false; }, 700);  // the plots' delayed refresh

    const char* names[] = {"settings-tab.png", "horizontal-axis-tab.png", "vertical-axis-tab.png",
                           "rotation-tab.png", "player-tab.png"};
    int failures = 0;
    for (int tab : {1, 2, 3, 4, 0}) {
        ClickTab(form, tab);
        if (tab == 4) {
            // Play a little, then pause, so the views hold a frame.
            if (auto* play = window.findChild<QPushButton*>("pushButtonPlayPause")) {
                play->click();
                WaitFor([] { return false; }, 1500);
                play->click();
            }
        }
        WaitFor([] { return false; }, 500);
        const QString path = QStringLiteral("%1/%2").arg(out, names[tab]);
        if (!window.grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(path));
        }
    }
    window.hide();
    return failures == 0 ? 0 : 1;
}
