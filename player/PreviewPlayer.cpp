/*
 * The Player tab's widget logic: frames from the capture go to the converter, which emits a source
 * picture and a stabilized export picture to the two image viewers, while the capture's position
 * signal updates the index or time spin boxes, the slider and the position lines of the horizontal
 * and vertical path plots. Each seek and each position update first disconnects the navigation
 * widgets, so that setting their values from code does not seek again; they are reconnected only
 * while paused. The job code in `state` decides whether stabilization data are checked against the
 * open clip and which panes View may show.
 */
#include "player/PreviewPlayer.h"

#include <QThread>
#include <cmath>

#include "forms/PreviewPlayerForm.h"
#include "graph/GridAndPos.h"
#include "graph/SimplePlot.h"
#include "player/ImageViewer.h"
#include "project/ProjectSettings.h"
#include "stabilizer/CameraPath.h"
#include "stabilizer/Stabilize.h"
#include "stabilizer/WorkerHolder.h"

PreviewPlayer::PreviewPlayer(QWidget* parent, ProjectSettings* settings)
    : QWidget(parent),
      form(new Ui_PreviewPlayer),
      project(settings),
      plotH(settings, &CameraPathX, tr("right <- Horiz. pixel movem. -> left")),
      plotV(settings, &CameraPathY, tr("down <- Vert. pixel movem. -> up")),
      capture(this)
{
    // The converter reads the project's export parameters through this pointer, so later changes
    // to them reach the preview without a copy.
    converter.exportParameters = &project->ExportParameters;
    converter.processAll = true;
    converter.crop = true;
    form->setupUi(this);
    ApplyTimeMode();
    srcViewer = new ImageViewer;
    expViewer = new ImageViewer;

    // The frame path: capture emits a frame, the converter processes it, and each of its two
    // results goes to one viewer.
    connect(&capture, &PlayerCapture::frameReady, &converter, &PlayerConverter::processFrame);
    connect(&converter, &PlayerConverter::SrcImageReady, srcViewer, &ImageViewer::setImage);
    connect(&converter, &PlayerConverter::ExpImageReady, expViewer, &ImageViewer::setImage);
    connect(&capture, &PlayerCapture::Position, this, &PreviewPlayer::PositionUpdate);
    connect(form->doubleSpinBoxZoom, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &PreviewPlayer::SetZoom);
    connect(form->spinBoxFPS, QOverload<int>::of(&QSpinBox::valueChanged), this, &PreviewPlayer::SetFPS);
    connect(form->comboBoxView, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PreviewPlayer::ViewTypeUpdate);
    // Only plotV's signal reaches the converter, so new stabilization data are announced once, not
    // once per plot.
    connect(&plotV, &FlowPlot::UpdateAvailable, &converter, &PlayerConverter::NewStabilizationData);
    connect(&capture, &PlayerCapture::Ended, this, &PreviewPlayer::Ended);

    converter.SetZoom(form->doubleSpinBoxZoom->value());
    form->scrollAreaH->setWidget(plotH.PlotWidget);
    form->scrollAreaV->setWidget(plotV.PlotWidget);
    form->scrollAreaPlaySrc->setWidget(srcViewer);
    form->scrollAreaPlayExport->setWidget(expViewer);
    for (FlowPlot* plot : {&plotH, &plotV}) {
        plot->SetPosition(0);
        GridAndPos* grid = plot->PlotWidget->Grid;
        grid->enableX(true);
        grid->enableY(true);
        grid->ShowPosition = true;
        grid->ShowPoints = false;
    }
    // If the box already holds 30, setValue emits nothing; the direct SetFPS call sets the capture
    // interval either way.
    form->spinBoxFPS->setValue(30);
    SetFPS(30);
    View(ViewAll);
}

PreviewPlayer::~PreviewPlayer()
{
    // Signals are cut before capture.Stop, so nothing emitted while stopping reaches this widget
    // or the viewers deleted just below.
    disconnect(&capture, nullptr, this, nullptr);
    disconnect(&capture, nullptr, &converter, nullptr);
    disconnect(&converter, nullptr, nullptr, nullptr);
    disconnect(&plotV, &FlowPlot::UpdateAvailable, &converter, &PlayerConverter::NewStabilizationData);
    disconnect(form->doubleSpinBoxZoom, nullptr, this, nullptr);
    disconnect(form->spinBoxFPS, nullptr, this, nullptr);
    disconnect(form->comboBoxView, nullptr, this, nullptr);
    DisconnectNavigation();
    capture.Stop();
    // The scroll areas own the viewers after setWidget; a QObject deleted first leaves its parent,
    // so the scroll areas do not delete them again.
    delete srcViewer;
    delete expViewer;
    delete form;
}

void PreviewPlayer::ConnectNavigation()
{
    // A string-based connect adds a further connection on every call, so each call must follow a
    // DisconnectNavigation; otherwise one change would seek twice.
    connect(form->spinBoxIdx, SIGNAL(valueChanged(int)), this, SLOT(SetPosition(int)));
    connect(form->spinBoxMin, SIGNAL(valueChanged(int)), this, SLOT(TimeChanged(int)));
    connect(form->spinBoxSec, SIGNAL(valueChanged(int)), this, SLOT(TimeChanged(int)));
    connect(form->horizontalSlider, SIGNAL(sliderReleased()), this, SLOT(SetSliderPosition()));
}

void PreviewPlayer::DisconnectNavigation()
{
    disconnect(form->spinBoxIdx, SIGNAL(valueChanged(int)), this, SLOT(SetPosition(int)));
    disconnect(form->spinBoxMin, SIGNAL(valueChanged(int)), this, SLOT(TimeChanged(int)));
    disconnect(form->spinBoxSec, SIGNAL(valueChanged(int)), this, SLOT(TimeChanged(int)));
    disconnect(form->horizontalSlider, SIGNAL(sliderReleased()), this, SLOT(SetSliderPosition()));
}

void PreviewPlayer::Redraw()
{
    // While the timer runs, the next frame is drawn anyway; only a paused picture needs an
    // explicit redraw after a setting changes.
    if (!capture.timer.isActive())
        capture.Redraw();
}

void PreviewPlayer::Seek(int frame)
{
    // lastRequestedFrame starts at -1, so the first seek always goes through; a repeated request
    // for the same frame does nothing.
    if (frame == lastRequestedFrame)
        return;
    lastRequestedFrame = frame;
    // Another clip may have been put under the source's name; the data are
    // looked at only while no job may be writing them.
    if (state == JobFailed || state == JobPartlyDone || state == JobDone || state == JobPathCalculated)
        FollowData();
    DisconnectNavigation();  // the widget updates the seek causes must not seek again
    QThread::msleep(10);
    capture.Goto(frame);
}

void PreviewPlayer::on_pushButtonReset_clicked()
{
    capture.Goto(0);
}

void PreviewPlayer::on_pushButtonPlayPause_clicked()
{
    // The button has three cases: nothing open yet, so open and play; playing, so pause through
    // Ended, which reconnects navigation; paused, so continue.
    if (!capture.pipeline.reader.running) {
        Open();
    } else if (capture.timer.isActive()) {
        Ended();
        return;
    }
    DisconnectNavigation();
    capture.Continue();
}

void PreviewPlayer::on_pushButtonTime_clicked()
{
    timeMode = !timeMode;
    ApplyTimeMode();
}

void PreviewPlayer::on_checkBoxCrop_clicked(bool checked)
{
    converter.crop = checked;
    Redraw();
}

void PreviewPlayer::on_checkBoxPath_clicked(bool checked)
{
    for (FlowPlot* plot : {&plotH, &plotV}) {
        plot->ShowCamFlow = checked;
        plot->Refresh();
    }
}

void PreviewPlayer::on_checkBoxMargin_clicked(bool checked)
{
    for (FlowPlot* plot : {&plotH, &plotV}) {
        plot->MarginShadow = checked;
        plot->Refresh();
    }
}

void PreviewPlayer::on_checkBoxShowMore_clicked(bool checked)
{
    form->verticalWidget->setVisible(checked);
}

void PreviewPlayer::ViewTypeUpdate(int val)
{
    View(val);
    Redraw();
}

void PreviewPlayer::PositionUpdate(int FrameNr)
{
    // The rate of the video stream itself, as the reader delivers it.
    const double rate = capture.FrameRate();
    // Frame to clock time, e.g. frame 2000 at 25 fps gives 80000 ms, 1 minute and 20 seconds; with
    // no known rate the time shows 0:00.
    const int ms = rate > 0.0 ? static_cast<int>(FrameNr * 1000 / rate) : 0;
    const int minutes = (ms / 1000) / 60;
    const int seconds = ms / 1000 - 60 * minutes;
    // The frame shown is the one asked for: setting the widgets must not seek.
    lastRequestedFrame = FrameNr;
    DisconnectNavigation();
    // Values are set only when they differ, so unchanged boxes emit no valueChanged.
    if (form->spinBoxSec->value() != seconds)
        form->spinBoxSec->setValue(seconds);
    if (form->spinBoxMin->value() != minutes)
        form->spinBoxMin->setValue(minutes);
    if (form->spinBoxIdx->value() != FrameNr)
        form->spinBoxIdx->setValue(FrameNr);
    if (form->horizontalSlider->value() != FrameNr)
        form->horizontalSlider->setValue(FrameNr);
    const bool playing = capture.timer.isActive();
    // During playback navigation stays disconnected; it is reconnected only when paused.
    if (!playing)
        ConnectNavigation();
    // While playing with the margin shadow on, the position lines stay put.
    if (playing && form->checkBoxMargin->isChecked())
        return;
    plotH.SetPosition(FrameNr);
    plotV.SetPosition(FrameNr);
}

void PreviewPlayer::View(int Type)
{
    QWidget* source = form->scrollAreaPlaySrc;
    QWidget* exported = form->scrollAreaPlayExport;
    QWidget* graphs[] = {form->scrollAreaH, form->scrollAreaV};
    // Before an export or a result (JobExport, JobDone, JobPathCalculated) only the source pane
    // shows, whatever Type asks for.
    if (state != JobExport && state != JobDone && state != JobPathCalculated) {
        source->show();
        exported->hide();
        for (QWidget* g : graphs)
            g->hide();
    } else if (Type >= ViewAll && Type <= ViewExportGraph) {
        // Rows follow the ViewType order, e.g. Type 4 (ViewSrcGraph) shows the source and both
        // plots but not the export.
        static const struct {
            bool source, exported, graphs;
        } kViews[] = {{true, true, true},  {true, false, false}, {false, true, false},
                      {false, false, true}, {true, false, true},  {false, true, true}};
        const auto& v = kViews[Type];
        source->setVisible(v.source);
        exported->setVisible(v.exported);
        for (QWidget* g : graphs)
            g->setVisible(v.graphs);
        if (Type == ViewAll)
            UpdatePlotFlags();
    }
    // Crop is re-read from the check box on every view change, so the converter follows the box
    // even when View changed nothing.
    converter.crop = form->checkBoxCrop->isChecked();
}

void PreviewPlayer::SetFPS(int FPS)
{
    capture.SetIntervall(FPS);
}

void PreviewPlayer::SetZoom(double f)
{
    converter.SetZoom(f);
    Redraw();
}

void PreviewPlayer::TimeChanged(int)
{
    // Clock time to frame, e.g. 1 min 20 s at 25 fps gives 80 × 25 = 2000; when the index box
    // already shows that frame, nothing is sought.
    const int seconds = form->spinBoxSec->value() + 60 * form->spinBoxMin->value();
    const int frame = static_cast<int>(seconds * capture.FrameRate());
    if (frame == form->spinBoxIdx->value())
        return;
    Seek(frame);
}

void PreviewPlayer::SetPosition(int n)
{
    Seek(n);
}

void PreviewPlayer::SetSliderPosition()
{
    Seek(form->horizontalSlider->value());
}

void PreviewPlayer::SetRanges(int count)
{
    // Without a known count frame 0 is still there: a maximum of -1 would
    // pull the boxes' minimum, and so the index shown, down to -1.
    const int last = count > 0 ? count - 1 : 0;
    form->spinBoxIdx->setMaximum(last);
    form->horizontalSlider->setMaximum(last);
    form->labelMax->setText(TextMax());
}

void PreviewPlayer::Open()
{
    DisconnectNavigation();
    openedSource = project->PathBuffers.SourcePath;
    // The count returned here sets the ranges; Ended may correct it once the real end is reached.
    const int count = capture.Open(project->PathBuffers.SourcePath);
    FollowData();
    // A positive frame rate counts as an opened clip; otherwise the pixel aspect falls back to
    // 1:1.
    const bool opened = capture.FrameRate() > 0.0;
    const FrameInfo& info = capture.pipeline.info;
    converter.SetPixelAspect(opened ? info.aspectNum : 1, opened ? info.aspectDen : 1);
    form->spinBoxMin->setValue(0);
    form->spinBoxSec->setValue(0);
    form->spinBoxIdx->setValue(0);
    SetRanges(count);
    // The whole number nearest the clip's rate: cut down, 14.9999 would play at 14.
    form->spinBoxFPS->setValue(static_cast<int>(std::lround(capture.FrameRate())));
    ConnectNavigation();
    // The new source's first picture at once; none where it could not be
    // opened, rather than the picture of the clip before.
    if (!capture.frame.empty()) {
        capture.Redraw();
    } else {
        srcViewer->setImage(QImage());
        expViewer->setImage(QImage());
    }
}

void PreviewPlayer::Close()
{
    capture.Stop();
}

// When paused, the source is reopened and its data re-checked; at frame 0 the plot switches are
// also reapplied.
void PreviewPlayer::Workaround()
{
    if (!capture.timer.isActive()) {
        capture.Open(project->PathBuffers.SourcePath);
        FollowData();
    }
    if (form->spinBoxIdx->value() == 0)
        UpdatePlotFlags();
}

void PreviewPlayer::Ended()
{
    // At the real end of the stream the capture knows the true frame count.
    if (capture.count > 0 && capture.count - 1 != form->spinBoxIdx->maximum())
        SetRanges(capture.count);
    capture.Pause();
    ConnectNavigation();
}

QString PreviewPlayer::TextMax()
{
    const int maximum = form->spinBoxIdx->maximum();
    // Frame mode shows "/449"; time mode divides by the rate, e.g. 449 at 30 fps is 14 s, shown as
    // "/0:14".
    if (!timeMode)
        return QString("/%1").arg(maximum);
    const double rate = capture.FrameRate();
    if (rate <= 0.0)
        return QString("/-:-");
    const int s = static_cast<int>(maximum / rate);
    return QString("/%1:%2").arg(s / 60).arg(s % 60);
}

void PreviewPlayer::ApplyTimeMode()
{
    form->spinBoxIdx->setVisible(!timeMode);
    form->spinBoxMin->setVisible(timeMode);
    form->spinBoxSec->setVisible(timeMode);
    for (FlowPlot* plot : {&plotH, &plotV}) {
        plot->TimeAxis = timeMode;
        plot->Refresh();
    }
    form->labelMax->setText(TextMax());
}

void PreviewPlayer::UpdatePlotFlags()
{
    const bool path = form->checkBoxPath->isChecked();
    const bool margin = form->checkBoxMargin->isChecked();
    for (FlowPlot* plot : {&plotH, &plotV}) {
        plot->MarginShadow = margin;
        plot->Refresh();
    }
    // In this second pass, deviation and margin curves are always turned off and the plots' time
    // axis follows timeMode.
    for (FlowPlot* plot : {&plotH, &plotV}) {
        plot->ShowCamFlow = path;
        plot->ShowDeviation = false;
        plot->ShowMargin = false;
        plot->TimeAxis = timeMode;
        plot->Refresh();
    }
}

void PreviewPlayer::FollowData()
{
    const Stabilize* stabilizer = WorkerHolder.stabilizer;
    // The fit is computed only when a stabilizer exists, the open clip has a known width and the
    // stabilizer holds data for this source path; in every other case the converter is told the
    // data fit.
    converter.dataFit = stabilizer && capture.source.width > 0 &&
                                stabilizer->HoldsDataFor(project->PathBuffers.SourcePath)
                            ? DataFit(*stabilizer, capture.Facts())
                            : Fit::Fits;
}
