#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTextBrowser>

#include "app/InfoDialogs.h"
#include "app/Resources.h"
#include "tests/app/DialogDriver.h"

namespace {

struct ResourcesTest : ::testing::Test {
    static void SetUpTestSuite() { RegisterResources(); }
};

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every ":/..." path named in text, up to a quote, bracket, blank or ';'.
QSet<QString> ResourcePaths(const QString& text)
{
    QSet<QString> paths;
    static const QRegularExpression path(R"re((?<![A-Za-z0-9]):/[^"'()\s;<>]+)re");
    for (auto it = path.globalMatch(text); it.hasNext();)
        paths.insert(it.next().captured(0));
    return paths;
}

// The style sheet and the dialogs' HTML name only resources that exist, and
// every picture among them reads as an image.
TEST_F(ResourcesTest, EveryNamedResourceOpens)
{
    const QString css = QString::fromLatin1(Read(":/l/Logos/standard.css"));
    ASSERT_FALSE(css.isEmpty());
    QSet<QString> named = ResourcePaths(css);
    EXPECT_GE(named.size(), 5);  // the sheet uses the arrow and check images

    About about;
    Help help;
    for (QDialog* d : {static_cast<QDialog*>(&about), static_cast<QDialog*>(&help)})
        named += ResourcePaths(d->findChild<QTextBrowser*>("textBrowser")->toHtml());
    // Named by the program itself: window icons and the player's button.
    named << ":/l/Logos/logo-small.png" << ":/l/Logos/gelb_eee8aa/60h/PlayPause-2.png";

    for (const QString& path : named) {
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        if (path.endsWith(".png")) {
            EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
        }
    }
}

// A syntax error drops the whole sheet, and Qt only says so in a warning.
TEST_F(ResourcesTest, BuiltInStyleSheetParses)
{
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        warnings << m;
    });
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(QString::fromLatin1(Read(":/l/Logos/standard.css")));
    QDialog dialog;
    dialog.ensurePolished();
    qApp->setStyleSheet(sheet);
    qInstallMessageHandler(previous);
    for (const QString& w : warnings)
        EXPECT_FALSE(w.contains("stylesheet", Qt::CaseInsensitive)) << w.toStdString();
}

TEST_F(ResourcesTest, ColourSetsAndIconAreComplete)
{
    for (const char* set : {"black", "white", "gelb_eee8aa", "gruen_3c7900"})
        for (const char* image : {"PlayPause-2", "PlayPause", "check", "down", "down_scroll", "left_scroll",
                                  "right_scroll", "up", "up_scroll"}) {
            const QString path = QString(":/l/Logos/%1/60h/%2.png").arg(set, image);
            const QImage picture(path);
            EXPECT_EQ(picture.height(), 60) << path.toStdString();
        }
    const QImage icon(":/l/Logos/app-icon.ico");
    EXPECT_FALSE(icon.isNull());  // readable where Qt's icon plug-in is installed
}

TEST_F(ResourcesTest, LicenceTextsComeFromTheInstalledPackages)
{
    const struct {
        const char* name;
        const char* installed;
    } cases[] = {
        {"LGPL-2.1", "/usr/share/common-licenses/LGPL-2.1"},
        {"GPL-3", "/usr/share/common-licenses/GPL-3"},
    };
    for (const auto& c : cases)
        if (QFile::exists(c.installed)) {
            EXPECT_EQ(Read(QString(":/licences/") + c.name), Read(c.installed)) << c.name;
        }
    for (const char* name : {"LGPL-3", "Apache-2.0", "Qwt", "OpenCV", "FFmpeg", "libvpx"})
        EXPECT_GT(Read(QString(":/licences/") + name).size(), 200) << name;
}

}  // namespace
