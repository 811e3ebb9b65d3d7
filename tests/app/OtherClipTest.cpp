// Analysis data belong to the clip they were made from: the window's Read,
// Calculate and Export with the clip copied elsewhere, with another cut of
// the same scene put under the clip's name (same size, rate and frame
// count), and with matching files written before they recorded the clip or
// whose record of it is cut short or followed by more.
#include <QFileInfo>
#include <filesystem>
#include <fstream>

#include "WindowTestSupport.h"
#include "forms/PreviewPlayerForm.h"
#include "player/ImageViewer.h"
#include "player/PreviewPlayer.h"
#include "stabilizer/CameraPath.h"
#include "tests/support/TestMedia.h"

using namespace windowtest;
namespace fs = std::filesystem;

namespace {

const QString kOtherClip = "Analysis made from another clip: analyse again";

// 40 frames of 320 x 240 at 10 frames/s cut from one shaky recording of 24 s
// at `seconds`: two cuts are the same scene, of one size, rate and length.
std::string Cut(int seconds)
{
    testmedia::ClipSpec recording;
    recording.width = 320;
    recording.height = 240;
    recording.fpsNum = 10;
    recording.frames = 240;
    recording.shake = true;
    const std::string whole = testmedia::MakeClip(recording);
    if (whole.empty())
        return std::string();
    // Made once, under a lock, by whichever test process asks first.
    return testmedia::MakeMediaFile(recording.FileName() + "_cut" + std::to_string(seconds) + ".mp4",
                                    [&](const std::string& into) {
                                        return testmedia::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error",
                                                                      "-y", "-ss", std::to_string(seconds), "-i",
                                                                      whole, "-frames:v", "40", "-an", "-c:v",
                                                                      "libx264", "-pix_fmt", "yuv420p", "-f", "mp4",
                                                                      into}) == 0;
                                    });
}

class OtherClip : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (HasFailure())
            return;
        first = Cut(0);
        later = Cut(20);
        ASSERT_FALSE(first.empty());
        ASSERT_FALSE(later.empty());
        ASSERT_EQ(testmedia::Probe(later, "nb_read_frames"), "40");
        ASSERT_EQ(testmedia::Probe(later, "r_frame_rate"), testmedia::Probe(first, "r_frame_rate"));
        Start();
        window->show();
        fs::copy_file(first, Source().toStdString());
        AnswerInTurn({File(Source())});
        Form().pushButtonSourceVideo->click();  // the preview opens the clip
        SetFields(Source());
        ASSERT_TRUE(Ran(Form().pushButtonAnalyseTrack));
        ASSERT_TRUE(Form().pushButtonExportVideo->isEnabled());
    }
    QString Source() const { return Home("clip.mp4"); }
    QString Mkv() const { return Home("steady.mkv"); }
    void SetFields(const QString& source)
    {
        Form().lineEditSourceVideo->setText(source);
        Form().lineEditTrackingPathFile->setText(Home("Tracking.dat"));
        Form().lineEditStabilizeFile->setText(Home("Stabilize.dat"));
        Form().lineEditExportVideo->setText(Home("steady.webm"));
    }
    // The job ran to its end (true), or never started.
    bool Ran(QAbstractButton* button)
    {
        button->click();
        if (!window->JobRunning())
            return false;
        EXPECT_TRUE(WaitFor([&] { return !window->JobRunning(); }));
        return true;
    }
    // Saves the project and opens it again, as a later run does: nothing
    // analysed is in memory.
    void OpenTheProjectAgain()
    {
        Form().actionsave_project->trigger();
        AnswerInTurn({Question(QMessageBox::No), File(DefaultProject())});
        Form().actionopen_project->trigger();
        ASSERT_EQ(window->windowTitle(), "IDLE Start.kvprj @ Kavoret");
    }
    QStringList Infos() const
    {
        QApplication::processEvents();
        QStringList texts;
        for (const LogEntry* e : TheLog.Entries())
            if (e->level == 1)
                texts << e->text;
        return texts;
    }

    std::string first, later;
};

// What the user did to the clip after the analysis.
enum class Change {
    CopiedElsewhere,  // the project now names a copy in another folder
    Recut,            // the later cut put under the clip's name
    OldMatchingFiles, // the matching files as written before they recorded the clip
    // The later cut put under the clip's name, and the clip's identity in
    // the matching files
    RecutCutIdentity,   // cut short within its hash
    RecutMoreAfterIt,   // followed by bytes a later version may add
};

struct SourceCase {
    const char* name;
    Change change;
    bool fits;
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class Sources : public OtherClip, public ::testing::WithParamInterface<SourceCase> {};

// Read, Calculate and Export, each when the window offers it.
TEST_P(Sources, ReadCalculateExport)
{
    const SourceCase& c = GetParam();
    QString source = Source();
    switch (c.change) {
    case Change::CopiedElsewhere:
        ASSERT_TRUE(QDir().mkpath(Home("moved")));
        source = Home("moved/clip.mp4");
        ASSERT_TRUE(QFile::copy(Source(), source));
        ASSERT_TRUE(QFile::remove(Source()));
        break;
    case Change::Recut:
        fs::copy_file(later, Source().toStdString(), fs::copy_options::overwrite_existing);
        break;
    case Change::OldMatchingFiles:
        ASSERT_TRUE(fs::file_size(Home("Tracking.dat.cfg").toStdString()) > 280);
        fs::resize_file(Home("Tracking.dat.cfg").toStdString(), 280);
        fs::resize_file(Home("Stabilize.dat.cfg").toStdString(), 272);
        break;
    case Change::RecutCutIdentity:
    case Change::RecutMoreAfterIt:
        fs::copy_file(later, Source().toStdString(), fs::copy_options::overwrite_existing);
        for (const char* cfg : {"Tracking.dat.cfg", "Stabilize.dat.cfg"}) {
            const std::string path = Home(cfg).toStdString();
            // The identity after the payload, then the record that ties the
            // data file (and in the stabilizing one, its tracking file's).
            const auto size = fs::file_size(path);
            const bool tracking = std::string(cfg) == "Tracking.dat.cfg";
            ASSERT_EQ(size, tracking ? 320u : 332u) << cfg << " records no identity";
            if (c.change == Change::RecutCutIdentity)
                fs::resize_file(path, (tracking ? 280 : 272) + 20 - 3);
            else
                std::ofstream(path, std::ios::binary | std::ios::app) << "NEXT record";
        }
        break;
    }
    OpenTheProjectAgain();
    SetFields(source);
    TheLog.ClearEntries();

    ASSERT_TRUE(Ran(Form().pushButtonReadTrack));
    if (c.fits) {
        EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
        EXPECT_TRUE(Infos().contains("Tracking file read successfully!"));
        EXPECT_TRUE(Infos().contains("Stabilizing file read successfully!"));
    } else {
        EXPECT_EQ(Errors(), (QStringList{"Out of date!", kOtherClip, "Tracking file out of date!"}));
        EXPECT_FALSE(Infos().contains("Tracking file read successfully!"));
    }
    if (Form().pushButtonCalculateTrack->isEnabled())
        Form().pushButtonCalculateTrack->click();
    if (Form().pushButtonExportVideo->isEnabled())
        Ran(Form().pushButtonExportVideo);

    EXPECT_EQ(QFile::exists(Mkv()), c.fits);
    EXPECT_EQ(Infos().contains("Exporting Video finished!"), c.fits);
    if (c.fits) {
        EXPECT_EQ(testmedia::Probe(Mkv().toStdString(), "nb_read_frames"), "40");
        EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Window, Sources,
                         ::testing::Values(SourceCase{"copied_elsewhere", Change::CopiedElsewhere, true},
                                           SourceCase{"recut_under_the_name", Change::Recut, false},
                                           SourceCase{"old_matching_files", Change::OldMatchingFiles, true},
                                           SourceCase{"recut_with_a_cut_identity", Change::RecutCutIdentity, false},
                                           SourceCase{"recut_with_more_after_the_identity",
                                                      Change::RecutMoreAfterIt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The later cut put under the clip's name while the window is open, after
// the camera path was calculated: the preview, Export and Calculate each
// say so, and nothing is corrected or exported with the first cut's path.
TEST_F(OtherClip, SwappedWhileTheWindowIsOpen)
{
    Form().pushButtonCalculateTrack->click();
    ASSERT_TRUE(CameraPathX.IsValid());
    fs::copy_file(later, Source().toStdString(), fs::copy_options::overwrite_existing);
    const QStringList lines{"Out of date!", kOtherClip};

    TheLog.ClearEntries();
    PreviewPlayer& player = *window->Preview();
    player.form->spinBoxIdx->setValue(5);
    QApplication::processEvents();
    EXPECT_EQ(Errors(), lines);
    ASSERT_FALSE(player.srcViewer->image().isNull());
    EXPECT_TRUE(player.expViewer->image() == player.srcViewer->image()) << "the later cut was corrected";

    TheLog.ClearEntries();
    ASSERT_TRUE(Ran(Form().pushButtonExportVideo));
    EXPECT_EQ(Errors(), lines);
    EXPECT_FALSE(QFile::exists(Mkv()));
    EXPECT_FALSE(Infos().contains("Exporting Video finished!"));

    TheLog.ClearEntries();
    Form().pushButtonCalculateTrack->click();
    EXPECT_EQ(Errors(), lines);
    EXPECT_FALSE(CameraPathX.IsValid());
    EXPECT_FALSE(Form().pushButtonExportVideo->isEnabled());
}

}  // namespace
