/*
 * Checks LoadApplicationFont: a folder without the font (empty or absent) returns "" and leaves
 * the application font as it was, while the default call, where Open Sans is installed, makes it
 * the application font at the same point size.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QTemporaryDir>

#include "app/AppFont.h"

namespace {

TEST(AppFontTest, MissingFolderKeepsThePlatformFont)
{
    const QFont before = QApplication::font();
    QTemporaryDir empty;
    EXPECT_EQ(LoadApplicationFont(empty.path()), "");
    EXPECT_EQ(LoadApplicationFont(empty.filePath("absent")), "");
    EXPECT_EQ(QApplication::font(), before);
}

TEST(AppFontTest, InstalledOpenSansBecomesTheApplicationFont)
{
    const int pointSize = QApplication::font().pointSize();
    const QString family = LoadApplicationFont();
    // An empty family means the font is not installed on this machine, so the test is skipped
    // instead of failed.
    if (family.isEmpty())
        GTEST_SKIP() << "fonts-open-sans is not installed";
    EXPECT_EQ(family, "Open Sans");
    EXPECT_EQ(QApplication::font().family(), "Open Sans");
    EXPECT_EQ(QApplication::font().pointSize(), pointSize);
    EXPECT_TRUE(QFontDatabase().families().contains("Open Sans"));
}

}  // namespace
