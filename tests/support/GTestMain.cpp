// Test entry point: a headless QApplication around GoogleTest, so widget and
// signal tests run without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>

#include "tests/support/LeftBehind.h"
#include "tests/support/TestMedia.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Every test program runs on a home of its own, so no window, dialog or
    // configuration file of a test ever reads or writes the real one.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        unsetenv(name);
    // CTest's check of the listing: the tests' parameters are worked out
    // below, and making media or running a program there is a fault.
    if (std::getenv("KAVORET_LISTING_DOES_NO_WORK"))
        testmedia::RefuseWork();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::CheckWhatEveryTestLeaves();
    return RUN_ALL_TESTS();
}

#if defined(__SANITIZE_ADDRESS__)
// Qt, its platform plugin and fontconfig keep process-lifetime allocations
// that the leak checker reports at exit; they are not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Core.so\nleak:libQt5Gui.so\nleak:libQt5Widgets.so\nleak:libqoffscreen.so\n"
           "leak:libfontconfig.so\nleak:libglib-2.0.so\n";
}
#endif

#if defined(__SANITIZE_THREAD__)
// The suppressions for the uninstrumented Qt and FFmpeg libraries, for every
// run of a test program (also CTest's listing of its tests).  Qt's mutexes and
// wait conditions are futexes the sanitizer cannot see, so what Qt allocates,
// copies and frees inside itself (a queued signal's arguments, the file
// dialog's gatherer thread) is left out; our own code is still checked.
extern "C" const char* __tsan_default_options()
{
    return "ignore_noninstrumented_modules=1 suppressions=" KAVORET_TSAN_SUPPRESSIONS;
}
#endif
