// The window used as a user uses it: a shaky clip through "Generate All", and
// what a running export sees when the user saves and asks for a camera path.
#include <QTabBar>
#include <QTest>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <qwt_plot_curve.h>

#include "WindowTestSupport.h"
#include "forms/GraphWindowForm.h"
#include "forms/PreviewPlayerForm.h"
#include "graph/SimplePlot.h"
#include "player/ImageViewer.h"
#include "player/PreviewPlayer.h"
#include "stabilizer/CameraPath.h"
#include "tests/support/TestMedia.h"
#include "tests/support/Waits.h"
#include "video/VideoPipeline.h"

using namespace windowtest;

namespace {

cv::Mat DecodedFrame(const QString& path, int index)
{
    VideoPipeline pipeline;
    cv::Mat frame;
    if (pipeline.OpenSource(path.toUtf8().constData()) != 0)
        return frame;
    for (int i = 0; i <= index; ++i)
        if (pipeline.ReadFrame(frame) != 0)
            return cv::Mat();
    cv::Mat copy = frame.clone();
    pipeline.Finish();
    return copy;
}

double MeanDifference(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    const cv::Scalar m = cv::mean(diff);
    return (m[0] + m[1] + m[2]) / 3.0;
}

// Samples of the longest curve a plot draws.
size_t LongestCurve(const FlowPlot& plot)
{
    size_t longest = 0;
    for (const QwtPlotItem* item : plot.PlotWidget->itemList(QwtPlotItem::Rtti_PlotCurve))
        longest = std::max(longest, static_cast<const QwtPlotCurve*>(item)->dataSize());
    return longest;
}

// How far the picture moves from one image to the next, in pixels.
double Movement(const QImage& from, const QImage& to)
{
    cv::Mat a, b;
    cv::cvtColor(cv::Mat(from.height(), from.width(), CV_8UC3, const_cast<uchar*>(from.constBits()),
                         static_cast<size_t>(from.bytesPerLine())),
                 a, cv::COLOR_RGB2GRAY);
    cv::cvtColor(cv::Mat(to.height(), to.width(), CV_8UC3, const_cast<uchar*>(to.constBits()),
                         static_cast<size_t>(to.bytesPerLine())),
                 b, cv::COLOR_RGB2GRAY);
    a.convertTo(a, CV_64F);
    b.convertTo(b, CV_64F);
    const cv::Point2d shift = cv::phaseCorrelate(a, b);
    return std::hypot(shift.x, shift.y);
}

class EndToEnd : public WindowTest {
protected:
    QString MakeShakyClip(int frames)
    {
        testmedia::ClipSpec clip;
        clip.frames = frames;
        clip.shake = true;
        const std::string path = testmedia::MakeClip(clip);
        EXPECT_FALSE(path.empty());
        return QString::fromStdString(path);
    }
    void ChooseSource(const QString& path)
    {
        AnswerInTurn({File(path)});
        Form().pushButtonSourceVideo->click();
        ASSERT_EQ(Form().lineEditSourceVideo->text(), path);
    }
    void WaitForJob() { ASSERT_TRUE(WaitFor([&] { return !window->JobRunning(); })); }
    QString Mkv() const { return Home("Kavoret/Start/clip.mkv"); }
    void ClickTab(int index)
    {
        QTabBar* bar = Form().tabWidgetMain->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    }
};

TEST_F(EndToEnd, GenerateAllOnAShakyClipAsAUserDoesIt)
{
    Start();
    window->show();
    ChooseSource(MakeShakyClip(50));
    EXPECT_EQ(Form().lineEditExportVideo->text(), Home("Kavoret/Start/clip_320x180_n50_r25-1_shake.webm"));
    Form().lineEditExportVideo->setText(Home("Kavoret/Start/clip.webm"));
    Form().checkBoxEnableZoom->setChecked(true);

    Form().pushButtonGenerateAll->click();
    EXPECT_EQ(window->windowTitle(), "BUSY Start.kvprj @ Kavoret");
    EXPECT_FALSE(Form().pushButtonGenerateAll->isEnabled());
    EXPECT_FALSE(Form().actionopen_project->isEnabled());
    EXPECT_TRUE(Form().actionsave_project->isEnabled());
    WaitForJob();

    EXPECT_EQ(window->windowTitle(), "IDLE Start.kvprj @ Kavoret");
    for (QPushButton* b : {Form().pushButtonGenerateAll, Form().pushButtonAnalyseTrack, Form().pushButtonReadTrack,
                           Form().pushButtonCalculateTrack, Form().pushButtonExportVideo})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_FALSE(Form().pushButtonAbort->isEnabled());
    EXPECT_TRUE(Form().actionopen_project->isEnabled());
    ASSERT_TRUE(QFile::exists(Mkv()));
    EXPECT_EQ(testmedia::Probe(Mkv().toStdString(), "nb_read_frames"), "50");
    EXPECT_EQ(testmedia::Probe(Mkv().toStdString(), "r_frame_rate"), "25/1");
    EXPECT_EQ(CameraPathX.Final.Correction.size(), 50u);
    EXPECT_TRUE(Errors().filter("Export").isEmpty()) << Errors().join('\n').toStdString();

    // Every graph tab plots its channel, one sample per frame.
    for (int tab = 1; tab <= 3; ++tab) {
        ClickTab(tab);
        EXPECT_EQ(LongestCurve(window->Graph(tab).Plot), 50u) << tab;
    }

    // The player shows the source and, beside it, the same frames stabilized:
    // from frame to frame the stabilized picture moves much less.
    ClickTab(4);
    PreviewPlayer& player = *window->Preview();
    Ui_PreviewPlayer& controls = *player.form;
    EXPECT_EQ(player.state, JobDone);
    EXPECT_TRUE(controls.pushButtonPlayPause->isEnabled());
    EXPECT_TRUE(controls.scrollAreaPlayExport->isVisible());
    EXPECT_TRUE(controls.scrollAreaH->isVisible());
    EXPECT_EQ(LongestCurve(player.plotH), 50u);
    EXPECT_EQ(controls.spinBoxIdx->maximum(), 49);
    controls.checkBoxCrop->click();
    controls.doubleSpinBoxZoom->setValue(1.0);
    double shaky = 0.0, steady = 0.0;
    QImage lastSource, lastStabilized;
    for (int frame = 10; frame <= 40; ++frame) {
        controls.spinBoxIdx->setValue(frame);
        const QImage source = player.srcViewer->image(), stabilized = player.expViewer->image();
        ASSERT_FALSE(stabilized.isNull()) << frame;
        EXPECT_LT(stabilized.width(), source.width()) << frame;  // cut to the crop window
        if (!lastSource.isNull()) {
            shaky += Movement(lastSource, source);
            steady += Movement(lastStabilized, stabilized);
        }
        lastSource = source;
        lastStabilized = stabilized;
    }
    EXPECT_GT(shaky, 100.0);
    EXPECT_LT(steady, shaky / 3.0) << "shaky " << shaky << ", stabilized " << steady;

    AnswerQuestion(QMessageBox::No);
    Form().actionexit->trigger();
    EXPECT_FALSE(window->isVisible());
}

// Clip A through "Generate All"; then a new project with clip B and every job
// button in turn: B is exported only from its own analysis, and A's export
// stays as it was.
TEST_F(EndToEnd, ANewProjectWithAnotherClipIsNeverExportedWithTheFirstClipsPath)
{
    Start();
    window->show();
    ChooseSource(MakeShakyClip(30));
    Form().lineEditExportVideo->setText(Home("a.webm"));
    Form().pushButtonGenerateAll->click();
    WaitForJob();
    ASSERT_EQ(testmedia::Probe(Home("a.mkv").toStdString(), "nb_read_frames"), "30");
    const QByteArray exportA = ReadAll(Home("a.mkv"));

    ASSERT_TRUE(QDir().mkpath(Home("p")));
    AnswerInTurn({Question(QMessageBox::No), File(Home("p/Beta"))});
    Form().actionnew_project->trigger();
    ASSERT_EQ(window->windowTitle(), "IDLE Beta.kvprj @ Kavoret");
    ChooseSource(MakeShakyClip(72));
    Form().lineEditExportVideo->setText(Home("b.webm"));
    const std::string exportB = Home("b.mkv").toStdString();

    // Nothing analysed for B: a graph tab's request says so, Export stays off.
    ClickTab(1);
    TheLog.ClearEntries();
    window->Graph(1).Ui->pushButtonCalc->click();
    EXPECT_TRUE(Errors().contains("No data to smooth!")) << Errors().join('\n').toStdString();
    EXPECT_EQ(LongestCurve(window->Graph(1).Plot), 0u);
    ClickTab(0);
    EXPECT_FALSE(Form().pushButtonExportVideo->isEnabled());
    Form().pushButtonExportVideo->click();
    EXPECT_FALSE(window->JobRunning());
    EXPECT_EQ(window->Preview()->form->spinBoxIdx->maximum(), 71);

    // B's data files do not exist yet; A's are not B's.
    Form().pushButtonReadTrack->click();
    WaitForJob();
    EXPECT_FALSE(Form().pushButtonExportVideo->isEnabled());
    EXPECT_FALSE(QFile::exists(Home("b.mkv")));

    Form().pushButtonAnalyseTrack->click();
    WaitForJob();
    ASSERT_TRUE(Form().pushButtonExportVideo->isEnabled());
    Form().pushButtonExportVideo->click();
    WaitForJob();
    EXPECT_EQ(testmedia::Probe(exportB, "nb_read_frames"), "72");
    ASSERT_TRUE(QFile::remove(Home("b.mkv")));

    Form().pushButtonGenerateAll->click();
    WaitForJob();
    EXPECT_EQ(testmedia::Probe(exportB, "nb_read_frames"), "72");
    EXPECT_EQ(CameraPathX.Final.Correction.size(), 72u);
    EXPECT_EQ(ReadAll(Home("a.mkv")), exportA);
}

// Saving, switching tabs and asking for a camera path while an export runs
// change nothing the export uses.
TEST_F(EndToEnd, RequestsDuringAnExportLeaveItsSettingsAlone)
{
    Start();
    window->show();
    ChooseSource(MakeShakyClip(60));
    Form().lineEditExportVideo->setText(Home("Kavoret/Start/clip.webm"));
    Form().checkBoxEnableZoom->setChecked(true);  // 110 %
    Form().pushButtonAnalyseTrack->click();
    WaitForJob();
    ASSERT_TRUE(Form().pushButtonExportVideo->isEnabled());

    Form().pushButtonExportVideo->click();
    WaitForJob();
    const std::vector<double> correction = CameraPathAngle.Final.Correction;
    const std::string width = testmedia::Probe(Mkv().toStdString(), "width");
    ASSERT_TRUE(QFile::rename(Mkv(), Home("undisturbed.mkv")));

    Form().pushButtonExportVideo->click();
    ASSERT_TRUE(window->JobRunning());
    Form().doubleSpinBoxZoom->setValue(150.0);
    Form().spinBoxExpOffsetH->setValue(9);
    Form().actionsave_project->trigger();
    QMetaObject::invokeMethod(window.get(), "on_pushButtonCalculateTrack_clicked");  // a graph window's request
    ClickTab(1);
    EXPECT_DOUBLE_EQ(window->Project().ExportParameters.CropFactor, 1.1);
    EXPECT_EQ(window->windowTitle(), "EXPORTING Start.kvprj @ Kavoret");
    EXPECT_FALSE(Form().pushButtonExportVideo->isEnabled());
    EXPECT_FALSE(Form().pushButtonGenerateAll->isEnabled());
    WaitForJob();

    // The export ran with what it started with.
    EXPECT_EQ(CameraPathAngle.Final.Correction, correction);
    EXPECT_EQ(testmedia::Probe(Mkv().toStdString(), "width"), width);
    const cv::Mat before = DecodedFrame(Home("undisturbed.mkv"), 30);
    const cv::Mat after = DecodedFrame(Mkv(), 30);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(before.size(), after.size());
    EXPECT_LT(MeanDifference(before, after), 10.0);  // the real-time encoder's own variation only

    // The save wrote the edits, the request was refused, and after the job
    // the edits are the project's.
    const QJsonObject saved = ReadJson(DefaultProject());
    EXPECT_DOUBLE_EQ(saved.value("CropFactor").toDouble(), 1.5);
    EXPECT_EQ(saved.value("ExpOffH").toInt(), 9);
    bool refused = false;
    for (const LogEntry* e : TheLog.Entries())
        refused |= e->level == 2 && e->text == "Camera path not calculated: a job is running";
    EXPECT_TRUE(refused);
    EXPECT_DOUBLE_EQ(window->Project().ExportParameters.CropFactor, 1.5);
    EXPECT_EQ(window->windowTitle(), "IDLE Start.kvprj @ Kavoret");
}

}  // namespace
