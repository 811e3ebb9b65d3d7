/*
 * Drives the quick access directory dialog through its tree, context menu and OK/Cancel buttons,
 * and checks what accept leaves in the Configuration, in its saved file and in the global
 * QuickAccessUrls list. Each test fills the tree from config.DirList, edits it through the
 * dialog's own slots or a right-click menu run by the dialog driver, then accepts or cancels. The
 * fixture helpers read the results back as tree rows, resolved URL paths and the Dir entries of
 * the saved configuration file. Placeholder entries are checked both as stored text and as the
 * folders they resolve to.
 */
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QTextBrowser>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTreeWidget>

#include "app/DirSettings.h"
#include "app/FileDialogs.h"
#include "project/Configuration.h"
#include "project/ProjectSettings.h"
#include "tests/app/DialogDriver.h"

namespace {

// Members are built in declaration order, so project and config exist before the dialog that is
// handed their addresses, and the tree is looked up only after the dialog has built its form.
struct DirSettingsTest : ::testing::Test {
    apptest::ScratchHome home;
    ProjectSettings project;
    Configuration config;
    DirSettings dialog{nullptr, &project, &config};
    // Looked up by object name; a null result is caught by the assertion in SetUp, since a member
    // initializer cannot fail a test.
    QTreeWidget* tree = dialog.findChild<QTreeWidget*>("treeWidget");

    void SetUp() override
    {
        ASSERT_TRUE(tree);
        // The first default row is this folder under the home, and the invalid-entry test counts
        // on it existing.
        ASSERT_TRUE(QDir(home.dir.path()).mkpath("Kavoret"));
        config.Load();
        // QuickAccessUrls lives outside the fixture, so it is emptied to keep one test's accepted
        // URLs out of the next.
        QuickAccessUrls.clear();
    }

    QStringList Rows() const
    {
        QStringList rows;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            rows << tree->topLevelItem(i)->text(0);
        return rows;
    }
    QStringList UrlPaths() const
    {
        QStringList paths;
        for (const QUrl& url : QuickAccessUrls)
            paths << url.toLocalFile();
        return paths;
    }
    // Reads the Dir string of each object in the saved file's DirList array; a missing file gives
    // a one-entry marker list, so a comparison fails with a readable value instead of passing as
    // empty.
    QStringList ConfigDirList() const
    {
        QFile f(Configuration::FilePath());
        if (!f.open(QIODevice::ReadOnly))
            return {"<no configuration file>"};
        QStringList dirs;
        for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).object().value("DirList").toArray())
            dirs << v.toObject().value("Dir").toString();
        return dirs;
    }
    // The tree is built from config.DirList, so changing the list alone shows nothing until
    // FillTree runs.
    void Fill(const QStringList& entries)
    {
        config.DirList = entries;
        dialog.FillTree();
    }
    // Right-click over the row (or over empty space below the rows when row < 0).
    QStringList ContextMenu(int row, const QString& pick = QString())
    {
        // The dialog is shown first so the viewport is laid out and the row rectangles have real
        // positions.
        dialog.show();
        // For row < 0 the point is 10 pixels in and 5 above the viewport's bottom, below the few
        // rows these tests fill.
        const QPoint pos = row >= 0 ? tree->visualItemRect(tree->topLevelItem(row)).center()
                                    : QPoint(10, tree->viewport()->height() - 5);
        return apptest::RunContextMenu(tree->viewport(), pos, pick);
    }
};

// An empty DirList yields four default rows, the Kavoret folder under the home and the three
// placeholders; accepting stores exactly those four in order and builds one URL each.
TEST_F(DirSettingsTest, EmptyListShowsFourEditableDefaultsStoredInTheShownOrder)
{
    dialog.FillTree();
    const QStringList defaults{home.Path("Kavoret"), "#ProjectFilesDir", "#SrcVideoFileDir", "#ExportVideoFileDir"};
    ASSERT_EQ(Rows(), defaults);
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        EXPECT_TRUE(tree->topLevelItem(i)->flags() & Qt::ItemIsEditable) << i;

    dialog.accept();
    EXPECT_EQ(config.DirList, defaults);
    EXPECT_EQ(ConfigDirList(), defaults);
    EXPECT_EQ(QuickAccessUrls.size(), 4);
    EXPECT_EQ(QuickAccessUrls.first(), QUrl::fromLocalFile(home.Path("Kavoret")));
}

TEST_F(DirSettingsTest, OrderSurvivesRepeatedFillAndAccept)
{
    Fill({"/a", "/b", "/c"});
    // Unlike the defaults, rows from a stored list come without the editable flag.
    EXPECT_FALSE(tree->topLevelItem(0)->flags() & Qt::ItemIsEditable);  // stored rows are fixed
    // Each round refills and accepts again, so a reversal or duplication in either step would show
    // in a later round's rows or URLs.
    for (int round = 0; round < 3; ++round) {
        dialog.FillTree();
        dialog.accept();
        EXPECT_EQ(Rows(), QStringList({"/a", "/b", "/c"})) << round;
        EXPECT_EQ(UrlPaths(), QStringList({"/a", "/b", "/c"})) << round;
    }
}

TEST_F(DirSettingsTest, PlaceholdersResolveAgainstTheOpenProject)
{
    // With these paths #ProjectFilesDir resolves to the folder above the project's own folder
    // (/p/Alpha gives /p), while the two video placeholders resolve to the folder holding each
    // file.
    config.ProjectFile = "/p/Alpha/Alpha.kvprj";
    project.SourceFile = "/v/clip.mp4";
    project.ExportFile = "/e/out/Export.mkv";
    const struct {
        QString entry, url;
    } cases[] = {
        {"#ProjectFilesDir", "/p"},
        {"#SrcVideoFileDir/sub", "/v/sub"},
        {"#ExportVideoFileDir", "/e/out"},
        // Only one kind is resolved; the other stays as text.
        {"#SrcVideoFileDir#ExportVideoFileDir", "/v#ExportVideoFileDir"},
        // Every occurrence of the resolved kind is replaced.
        {"#SrcVideoFileDir/x#SrcVideoFileDir", "/v/x/v"},
        {"/plain/folder", "/plain/folder"},
        {"#projectfilesdir", "#projectfilesdir"},  // case matters
    };
    QStringList entries;
    for (const auto& c : cases)
        entries << c.entry;
    Fill(entries);
    dialog.accept();
    // One URL per entry, none dropped or merged, so the cases line up by index.
    ASSERT_EQ(UrlPaths().size(), int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(UrlPaths()[int(i)], cases[i].url) << cases[i].entry.toStdString();
    EXPECT_EQ(config.DirList, entries);  // stored unresolved
}

// When the project folder has no parent part, #ProjectFilesDir resolves to an empty string, so
// #ProjectFilesDir/x becomes /x in each case.
TEST_F(DirSettingsTest, ProjectFilesDirOfAProjectWithoutParentIsEmpty)
{
    const struct {
        QString projectFile, url;
    } cases[] = {
        {"Alpha/Alpha.kvprj", ""},  // no '/' left above the project folder
        {"Alpha.kvprj", ""},
        {"/Alpha/Alpha.kvprj", ""},
    };
    for (const auto& c : cases) {
        config.ProjectFile = c.projectFile;
        Fill({"#ProjectFilesDir/x"});
        dialog.accept();
        ASSERT_EQ(QuickAccessUrls.size(), 1);
        EXPECT_EQ(QuickAccessUrls.first(), QUrl::fromLocalFile(c.url + "/x")) << c.projectFile.toStdString();
    }
}

TEST_F(DirSettingsTest, EmptyAndMarkerRowsAreDroppedOnAccept)
{
    Fill({"/a"});
    // Accept drops the blank, whitespace-only and marker-only rows, including one holding two
    // markers between spaces.
    for (const char* text : {"", "   ", "#########", " ######### #########  ", "##########", "/b"})
        dialog.AddDirRow(text);
    dialog.accept();
    // Ten # keep one after the marker is taken out.
    EXPECT_EQ(config.DirList, QStringList({"/a", "##########", "/b"}));
}

TEST_F(DirSettingsTest, CancelledAddLeavesNothingAfterOk)
{
    dialog.FillTree();
    const QStringList before = Rows();
    QString title;
    // An empty answer stands for a cancelled choice; the chooser's title is captured.
    apptest::AnswerDirectoryChooser("", &title);
    dialog.Add();
    EXPECT_EQ(title, "New quick access directory");
    // A cancelled choice still adds a marker row, which accept then drops, leaving the stored list
    // as it was.
    EXPECT_EQ(Rows(), before + QStringList{"#########"});
    dialog.accept();
    EXPECT_EQ(config.DirList, before);
}

TEST_F(DirSettingsTest, AddFromTheMenuAppendsTheChosenFolder)
{
    const QString folder = home.Path("Kavoret");
    Fill({"/a"});
    apptest::AnswerDirectoryChooser(folder);
    ContextMenu(-1, "Add Directory");
    EXPECT_EQ(Rows(), QStringList({"/a", folder}));
    EXPECT_TRUE(tree->topLevelItem(1)->flags() & Qt::ItemIsEditable);
}

TEST_F(DirSettingsTest, ContextMenuOffersRowEntriesOnlyOverARow)
{
    Fill({"/a", "/b"});
    const QString line = "------------";
    // Choose Directory and Remove Directory appear only over a row; each group ends with a
    // separator entry listed as dashes.
    EXPECT_EQ(ContextMenu(1), QStringList({"Add Directory", "Choose Directory", line, "Remove Directory", line,
                                           "Remove Invalid Directories", line, "Remove all Directories", line}));
    EXPECT_EQ(ContextMenu(-1),
              QStringList({"Add Directory", line, "Remove Invalid Directories", line, "Remove all Directories", line}));
    // Picking a separator must leave the rows untouched.
    ContextMenu(0, line);  // the lines are entries that do nothing
    EXPECT_EQ(Rows(), QStringList({"/a", "/b"}));
}

TEST_F(DirSettingsTest, RemoveDeletesTheRowUnderThePointer)
{
    Fill({"/a", "/b", "/c"});
    ContextMenu(1, "Remove Directory");
    EXPECT_EQ(Rows(), QStringList({"/a", "/c"}));
    ContextMenu(-1, "Remove all Directories");
    EXPECT_TRUE(Rows().isEmpty());
}

TEST_F(DirSettingsTest, ChooseDirectoryReplacesTheRowAndCancelKeepsIt)
{
    const QString folder = home.Path("Kavoret");
    Fill({"/a", "/b"});
    apptest::AnswerDirectoryChooser(folder);
    ContextMenu(1, "Choose Directory");
    EXPECT_EQ(Rows(), QStringList({"/a", folder}));

    apptest::AnswerDirectoryChooser("");
    // An empty answer from the chooser keeps the row as it was.
    ContextMenu(0, "Choose Directory");
    EXPECT_EQ(Rows(), QStringList({"/a", folder}));
}

TEST_F(DirSettingsTest, RemoveInvalidKeepsExistingFilesAndFolders)
{
    const QString file = home.Path("Kavoret/file.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // With no project open the placeholder rows go as well as the missing path; an existing file
    // is kept beside the existing folder.
    Fill({home.Path("Kavoret"), "#ProjectFilesDir", home.Path("missing"), file, "#SrcVideoFileDir"});
    ContextMenu(-1, "Remove Invalid Directories");
    EXPECT_EQ(Rows(), QStringList({home.Path("Kavoret"), file}));
}

TEST_F(DirSettingsTest, CancelChangesNothing)
{
    Fill({"/a", "/b"});
    dialog.accept();
    // The bytes the accept wrote, read once to compare after the cancelled edits.
    const QByteArray written = [] {
        QFile f(Configuration::FilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(written.isEmpty());
    const QList<QUrl> urls = QuickAccessUrls;

    dialog.FillTree();
    dialog.show();
    dialog.AddDirRow("/new");
    ContextMenu(0, "Remove Directory");
    // Cancel is clicked on the form's button box as a user would, not by calling reject directly.
    dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(config.DirList, QStringList({"/a", "/b"}));
    EXPECT_EQ(QuickAccessUrls, urls);
    QFile f(Configuration::FilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), written);

    // Rows are rebuilt from config.DirList, so the cancelled additions and removals do not come
    // back.
    dialog.FillTree();  // the next fill drops the edits
    EXPECT_EQ(Rows(), QStringList({"/a", "/b"}));
}

TEST_F(DirSettingsTest, FormShowsItsFixedTexts)
{
    EXPECT_EQ(dialog.windowTitle(), "Quick access directories");
    EXPECT_EQ(dialog.size(), QSize(580, 566));
    EXPECT_EQ(tree->headerItem()->text(0), "Directories");
    const QString text = dialog.findChild<QTextBrowser*>("textBrowser")->toPlainText();
    for (const char* line : {"Quick Access Directories:", "#ProjectFilesDir", "#SrcVideoFileDir",
                             "#ExportVideoFileDir", "will be replaced with the current export video folder."})
        EXPECT_TRUE(text.contains(line)) << line;
}

}  // namespace
