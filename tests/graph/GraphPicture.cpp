// A picture of one graph window for people to judge: the horizontal motion of
// the shaky test clip smoothed with filter type 5, every curve, the margin
// shadow, an ignore section and a manual path section, saved as a PNG.
// Usage: kavoret_graph_picture OUT.png
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "forms/GraphWindowForm.h"
#include "graph/GraphWindow.h"
#include "project/ProjectSettings.h"
#include "stabilizer/CameraPath.h"
#include "stabilizer/CameraPathSetup.h"
#include "tests/support/TestMedia.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());

    // The clip's horizontal motion from frame to frame, as the analysis finds it.
    testmedia::ClipSpec clip;
    clip.width = 1920;
    clip.height = 1080;
    clip.frames = 900;
    clip.shake = true;
    std::vector<double> motion(static_cast<size_t>(clip.frames), 0.0);
    for (int k = 1; k < clip.frames; ++k)
        motion[static_cast<size_t>(k)] = testmedia::ExpectedMotion(clip, k).at<double>(0, 2);

    ProjectSettings project;
    project.ExportParameters.CropFactor = 1.05;
    project.EnGlobalIgnoreList = true;
    project.IgnoreSections = {{640, 700, 0.0}};
    FlowSettings& flow = project.FlowH;
    flow.AvgPathOrder = 5;
    flow.AvgPathImages = 8;
    flow.EnableIgnoreSections = true;
    flow.EnableManualPath = true;
    flow.IgnoreSections = {{300, 340, 0.0}};
    PathSection section;
    section.Points = {{420, 90.0}, {520, 150.0}, {600, 150.0}};
    flow.ManualPath = {section};
    ApplyPathSettings(project);
    CameraPathX.Smooth(motion, clip.width, 25.0);

    GraphWindow window(&project, &CameraPathX, "right <- Horizontal pixel movement -> left", &project.FlowH);
    window.resize(1400, 885);
    window.LoadSettings();
    for (QCheckBox* box : {window.Ui->checkBoxDeviation, window.Ui->checkBoxShowCorrection,
                           window.Ui->checkBoxShowMargin, window.Ui->checkBoxMarginShadow, window.Ui->checkBoxCamFlow})
        box->setChecked(true);
    window.Plot.ShowCorrection = true;
    window.show();
    window.PlotUpdate();
    window.Ui->treeWidgetManualPathList->expandAll();
    window.Ui->treeWidgetManualPathList->resizeColumnToContents(0);
    QApplication::processEvents();

    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(QFileInfo(out).absolutePath());
    if (!window.grab().save(out)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s\n", argv[1]);
    return 0;
}
