// Pictures for people: renders the dialogs and a sample of every widget kind
// with the built-in style sheet into PNG files, to look at after a change of
// the style sheet or the images.  Usage: kavoret_dialog_pictures OUTDIR
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstdio>

#include "app/AppFont.h"
#include "app/DirSettings.h"
#include "app/InfoDialogs.h"
#include "project/Configuration.h"
#include "project/ProjectSettings.h"
#include "app/Resources.h"

namespace {

// Shows the widget and lets pending events run so that its layout and style sheet are applied
// before the grab. A PNG that cannot be written is only reported on stderr.
void Save(QWidget* w, const QDir& out, const QString& name)
{
    w->show();
    QApplication::processEvents();
    const QString path = out.filePath(name + ".png");
    if (!w->grab().save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// One window holding every kind of widget the style sheet styles.
QMainWindow* Gallery()
{
    // The window owns every widget below through its layouts and tabs, so deleting it in main
    // frees them all.
    auto* window = new QMainWindow;
    window->setWindowTitle("Kavoret - widgets");
    window->resize(900, 620);
    QMenu* main = window->menuBar()->addMenu("Main");
    main->addAction("New Project");
    window->menuBar()->addMenu("Settings");
    window->menuBar()->addMenu("Help");

    auto* tabs = new QTabWidget;
    window->setCentralWidget(tabs);
    auto* page = new QWidget;
    tabs->addTab(page, "Settings");
    // Empty pages that exist only to fill the tab bar.
    tabs->addTab(new QWidget, "Horizontal Axis");
    tabs->addTab(new QWidget, "Rotation");
    tabs->addTab(new QWidget, "Player");
    auto* grid = new QGridLayout(page);

    auto* box = new QGroupBox("Export");
    auto* form = new QGridLayout(box);
    auto* zoom = new QCheckBox("Use Crop Zoom in %");
    zoom->setChecked(true);
    form->addWidget(zoom, 0, 0);
    auto* zoomValue = new QDoubleSpinBox;
    zoomValue->setRange(1, 10000);
    zoomValue->setValue(110.5);
    form->addWidget(zoomValue, 0, 1);
    form->addWidget(new QCheckBox("Rescale to H:"), 1, 0);
    auto* spin = new QSpinBox;
    spin->setRange(50, 20000);
    spin->setValue(1920);
    form->addWidget(spin, 1, 1);
    // Disabled widgets show the style sheet's disabled look next to enabled ones.
    auto* disabled = new QSpinBox;
    disabled->setEnabled(false);
    form->addWidget(disabled, 1, 2);
    auto* combo = new QComboBox;
    combo->addItems({"Position", "Position & Rotate"});
    form->addWidget(combo, 2, 0);
    auto* radio = new QRadioButton("Frames");
    radio->setChecked(true);
    form->addWidget(radio, 2, 1);
    form->addWidget(new QRadioButton("Time"), 2, 2);
    // Checked and disabled at once, for the look of a locked setting.
    auto* offCheck = new QCheckBox("Lock Stabilization");
    offCheck->setChecked(true);
    offCheck->setEnabled(false);
    form->addWidget(offCheck, 3, 0);
    auto* offCombo = new QComboBox;
    offCombo->addItem("Homography");
    offCombo->setEnabled(false);
    form->addWidget(offCombo, 3, 1, 1, 2);
    grid->addWidget(box, 0, 0);

    auto* buttons = new QGroupBox("Generate");
    auto* column = new QVBoxLayout(buttons);
    column->addWidget(new QPushButton("Generate All"));
    auto* off = new QPushButton("Abort");
    off->setEnabled(false);
    column->addWidget(off);
    auto* edit = new QLineEdit("/home/user/Videos/clip.mp4");
    column->addWidget(edit);
    auto* progress = new QProgressBar;
    progress->setValue(42);
    column->addWidget(progress);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setValue(30);
    column->addWidget(slider);
    grid->addWidget(buttons, 0, 1);

    // Row r holds r*50 and r*50+20; for example, row 3 shows 150 and 170.
    auto* table = new QTableWidget(12, 2);
    table->setHorizontalHeaderLabels({"Start", "End"});
    for (int r = 0; r < 12; ++r) {
        table->setItem(r, 0, new QTableWidgetItem(QString::number(r * 50)));
        table->setItem(r, 1, new QTableWidgetItem(QString::number(r * 50 + 20)));
    }
    // The selected row shows the selection style, and sorting puts the sort arrow in the header.
    table->selectRow(2);
    table->setSortingEnabled(true);
    table->sortByColumn(0, Qt::AscendingOrder);
    grid->addWidget(table, 1, 0);

    auto* tree = new QTreeWidget;
    tree->setHeaderLabels({"Frame No.", "Flow Path Value"});
    // A parent with two children, expanded, shows the tree's branch marks.
    auto* section = new QTreeWidgetItem(tree, {"[10:90]", "Section"});
    new QTreeWidgetItem(section, {"10", "2.5"});
    new QTreeWidgetItem(section, {"90", "X"});
    new QTreeWidgetItem(tree, {"-", "Section"});
    tree->expandAll();
    grid->addWidget(tree, 1, 1);

    auto* log = new QPlainTextEdit;
    for (int i = 0; i < 40; ++i)
        log->appendPlainText(QString("Run      frame %1 analysed, a long line that needs the horizontal bar").arg(i));
    // Without wrapping, the long lines need the horizontal scroll bar.
    log->setLineWrapMode(QPlainTextEdit::NoWrap);
    grid->addWidget(log, 2, 0, 1, 2);
    return window;
}

}  // namespace

int main(int argc, char** argv)
{
    RegisterResources();
    QApplication app(argc, argv);
    // Exits with 2 before drawing anything when no output folder is given.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    // HOME points to a temporary folder, so whatever the configuration and the dialogs read or
    // write under the home folder stays there and is deleted at exit.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QDir().mkpath(argv[1]);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    LoadApplicationFont();
    Configuration config;
    config.Load();
    config.StyleSheet = home.filePath("none.css");  // the built-in sheet
    config.ApplyStyleSheet();

    // An empty project; FillTree runs before the grab so the picture shows the filled tree.
    ProjectSettings project;
    DirSettings dirs(nullptr, &project, &config);
    dirs.FillTree();
    Save(&dirs, out, "quick-access-directories");
    // Each dialog lives on the stack until main returns; they are shown one after another without
    // an event loop.
    About about;
    Save(&about, out, "about");
    AboutQt aboutQt;
    Save(&aboutQt, out, "about-qt");
    AboutOpenCV aboutOpenCV;
    Save(&aboutOpenCV, out, "about-opencv");
    AboutCodecs aboutCodecs;
    Save(&aboutCodecs, out, "about-codecs");
    Help help;
    Save(&help, out, "help");
    QMainWindow* gallery = Gallery();
    Save(gallery, out, "widgets");
    // The small arrows and checks, three times as large.
    const QPixmap detail = gallery->findChild<QGroupBox*>()->grab();
    // Scaled three times so the small arrows and checks are visible; unlike Save, a failed write
    // here is not reported.
    detail.scaled(detail.size() * 3).save(out.filePath("widgets-detail.png"));
    delete gallery;
    // Returns 0 even when a picture could not be written.
    return 0;
}
