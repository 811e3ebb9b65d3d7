/*
 * Builds the main window in setupUi. It creates the window's actions, a central widget holding one
 * tab widget, the Settings page through setupSettingsTab, and four scroll-area pages through
 * newScrollTab. It then adds the menu bar with its three menus and the status bar. Last,
 * retranslateUi assigns every visible text, the Exit action is connected to close(), and
 * QMetaObject::connectSlotsByName wires the window's on_objectName_signal slots to the widgets by
 * their object names. The private helpers create each widget with its object name and add it to
 * the layout field current at that moment, so each layout field must be created before the helper
 * calls that fill it. The graph and player pages get only an empty placeholder widget inside a
 * scroll area, and groupBoxLog gets no layout or children here.
 */
#pragma once
// Form of the main window: menus, the five main tabs and the settings tab's
// editors and job buttons, built on a QMainWindow the way the form compiler
// would write it.  Behaviour lives in MainWindow.
#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtCore/QMetaObject>
#include <QtGui/QIcon>
#include <QtWidgets/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

// Every pointer stays null until setupUi runs. Actions are parented to the window, menus to the
// menu bar, and pages are reparented into the tab widget, so every object ends up in the window's
// Qt object tree and is deleted with it.
class Ui_MainWindow {
public:
    QAction* actionRecent = nullptr;
    QAction* actionexit = nullptr;
    QAction* actionopen_project = nullptr;
    QAction* actionnew_project = nullptr;
    QAction* actionsave_project = nullptr;
    QAction* actionsave_project_as = nullptr;
    QAction* action_4 = nullptr;
    QAction* actionglobal_settings = nullptr;
    QAction* actionproject_settings = nullptr;
    QAction* actionAbout = nullptr;
    QAction* actionAbout_Qt = nullptr;
    QAction* actionAbout_OpenCV = nullptr;
    QAction* actionHelp = nullptr;
    QAction* actionFile_Settings = nullptr;
    QAction* actionDefault_Settings = nullptr;
    QAction* actionLook_Feel = nullptr;
    QAction* actionAbout_Codecs = nullptr;
    QWidget* centralwidget = nullptr;
    QHBoxLayout* horizontalLayout_7 = nullptr;
    QTabWidget* tabWidgetMain = nullptr;
    // The Settings page, always tab index 0 because setupSettingsTab adds it before any other
    // page.
    QWidget* Settings = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QVBoxLayout* verticalLayout_7 = nullptr;
    QGroupBox* groupBox = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QGroupBox* groupBox_3 = nullptr;
    QVBoxLayout* verticalLayout_6 = nullptr;
    QLabel* label = nullptr;
    // Holds four items whose texts are set by index in retranslateUi; the box is disabled, so the
    // user cannot move it off index 0.
    QComboBox* comboBoxWarpType = nullptr;
    QLabel* labelMaxTrackingPoints = nullptr;
    QSpinBox* spinBoxMaxTrackingPoints = nullptr;
    QSpacerItem* verticalSpacer_3 = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;
    QGroupBox* groupBoxExport = nullptr;
    QGridLayout* gridLayout_2 = nullptr;
    QCheckBox* checkBoxEnableZoom = nullptr;
    QDoubleSpinBox* doubleSpinBoxZoom = nullptr;
    QLabel* label_4 = nullptr;
    QDoubleSpinBox* doubleSpinBoxExpRot = nullptr;
    QLabel* label_5 = nullptr;
    QSpinBox* spinBoxExpOffsetH = nullptr;
    QLabel* label_6 = nullptr;
    QSpinBox* spinBoxExpOffsetV = nullptr;
    QCheckBox* checkBoxRescale = nullptr;
    QSpinBox* spinBoxRescaleXAxis = nullptr;
    QLabel* label_3 = nullptr;
    QSpinBox* spinBoxRescaleYAxis = nullptr;
    QGroupBox* groupBoxGeneral = nullptr;
    QGridLayout* gridLayout = nullptr;
    QLabel* labelSrcVideo = nullptr;
    QLineEdit* lineEditSourceVideo = nullptr;
    QPushButton* pushButtonSourceVideo = nullptr;
    QLabel* labelTracking = nullptr;
    QLineEdit* lineEditTrackingPathFile = nullptr;
    QPushButton* pushButtonTrackingFile = nullptr;
    QLabel* labelStabilize = nullptr;
    QLineEdit* lineEditStabilizeFile = nullptr;
    QPushButton* pushButtonStabilizeFile = nullptr;
    QLabel* labelExportVideo = nullptr;
    QLineEdit* lineEditExportVideo = nullptr;
    QPushButton* pushButtonExportVideoFile = nullptr;
    QVBoxLayout* verticalLayout_4 = nullptr;
    QGroupBox* groupBox_2 = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QSpacerItem* verticalSpacer = nullptr;
    QSpacerItem* verticalSpacer_2 = nullptr;
    QPushButton* pushButtonAbort = nullptr;
    QPushButton* pushButtonTest = nullptr;
    QPushButton* pushButtonGenerateAll = nullptr;
    QSpacerItem* verticalSpacer_4 = nullptr;
    QPushButton* pushButtonAnalyseTrack = nullptr;
    QSpacerItem* verticalSpacer_5 = nullptr;
    QPushButton* pushButtonReadTrack = nullptr;
    QPushButton* pushButtonCalculateTrack = nullptr;
    QSpacerItem* verticalSpacer_6 = nullptr;
    QPushButton* pushButtonExportVideo = nullptr;
    // Receives only a title and a maximum width here; no layout or child is created inside it.
    QGroupBox* groupBoxLog = nullptr;
    QWidget* tabXAxis = nullptr;
    QVBoxLayout* verticalLayout_5 = nullptr;
    QScrollArea* scrollAreaXAxis = nullptr;
    // The placeholder widget inside scrollAreaXAxis; the Y-axis, angle and player pages have their
    // own placeholders in scrollAreaWidgetContents_3, _2 and _4.
    QWidget* scrollAreaWidgetContents = nullptr;
    QWidget* tabYAxis = nullptr;
    QVBoxLayout* verticalLayout_8 = nullptr;
    QScrollArea* scrollAreaYAxis = nullptr;
    QWidget* scrollAreaWidgetContents_3 = nullptr;
    QWidget* tabAngle = nullptr;
    QVBoxLayout* verticalLayout_10 = nullptr;
    QScrollArea* scrollAreaAngle = nullptr;
    QWidget* scrollAreaWidgetContents_2 = nullptr;
    QWidget* tabPlayer = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QScrollArea* scrollAreaPlay = nullptr;
    QWidget* scrollAreaWidgetContents_4 = nullptr;
    QMenuBar* menubar = nullptr;
    QMenu* menumain = nullptr;
    QMenu* menuSettings = nullptr;
    QMenu* menuHelp = nullptr;
    QStatusBar* statusbar = nullptr;

    void setupUi(QMainWindow* MainWindow)
    {
        if (MainWindow->objectName().isEmpty())
            MainWindow->setObjectName(QString::fromUtf8("MainWindow"));
        MainWindow->resize(1018, 755);
        // Loaded from the Qt resource system, so the icon must be compiled into the program's
        // resources at this path.
        MainWindow->setWindowIcon(QIcon(QString::fromUtf8(":/l/Logos/logo-small.png")));
        // A widget's locale decides how its spin boxes format and parse numbers, and children
        // inherit it unless they set their own; the tab widget sets a different locale below,
        // which then applies to every page.
        MainWindow->setLocale(QLocale(QLocale::English, QLocale::Austria));

        // Actions are only created here; the menus receive them further down.
        actionRecent = newAction(MainWindow, "actionRecent");
        actionexit = newAction(MainWindow, "actionexit");
        actionopen_project = newAction(MainWindow, "actionopen_project");
        actionnew_project = newAction(MainWindow, "actionnew_project");
        actionsave_project = newAction(MainWindow, "actionsave_project");
        actionsave_project_as = newAction(MainWindow, "actionsave_project_as");
        action_4 = newAction(MainWindow, "action_4");
        actionglobal_settings = newAction(MainWindow, "actionglobal_settings");
        actionproject_settings = newAction(MainWindow, "actionproject_settings");
        actionAbout = newAction(MainWindow, "actionAbout");
        actionAbout_Qt = newAction(MainWindow, "actionAbout_Qt");
        actionAbout_OpenCV = newAction(MainWindow, "actionAbout_OpenCV");
        actionHelp = newAction(MainWindow, "actionHelp");
        actionFile_Settings = newAction(MainWindow, "actionFile_Settings");
        actionDefault_Settings = newAction(MainWindow, "actionDefault_Settings");
        actionLook_Feel = newAction(MainWindow, "actionLook_Feel");
        actionAbout_Codecs = newAction(MainWindow, "actionAbout_Codecs");

        centralwidget = new QWidget(MainWindow);
        centralwidget->setObjectName(QString::fromUtf8("centralwidget"));
        horizontalLayout_7 = new QHBoxLayout(centralwidget);
        horizontalLayout_7->setObjectName(QString::fromUtf8("horizontalLayout_7"));
        tabWidgetMain = new QTabWidget(centralwidget);
        tabWidgetMain->setObjectName(QString::fromUtf8("tabWidgetMain"));
        tabWidgetMain->setEnabled(true);
        // The 1000 px minimum width of the tab widget also keeps the window from being narrowed
        // below about that size.
        tabWidgetMain->setMinimumSize(QSize(1000, 0));
        tabWidgetMain->setLocale(QLocale(QLocale::English, QLocale::Europe));
        // Without scroll buttons the tab bar must fit all five tab labels at once.
        tabWidgetMain->setUsesScrollButtons(false);
        // Auto-hide only hides the bar when there is a single tab, so with five tabs it is always
        // shown.
        tabWidgetMain->setTabBarAutoHide(true);

        // The order of these calls is the tab order: Settings, Horizontal Axis, Vertical Axis,
        // Rotation, Player. The helpers call addTab, so tabWidgetMain must already exist.
        setupSettingsTab();
        // The template argument picks the page layout type: vertical for the three graph pages,
        // horizontal for the player page.
        tabXAxis = newScrollTab<QVBoxLayout>("tabXAxis", "verticalLayout_5", verticalLayout_5, scrollAreaXAxis,
                                             "scrollAreaXAxis", scrollAreaWidgetContents, "scrollAreaWidgetContents");
        tabYAxis = newScrollTab<QVBoxLayout>("tabYAxis", "verticalLayout_8", verticalLayout_8, scrollAreaYAxis,
                                             "scrollAreaYAxis", scrollAreaWidgetContents_3,
                                             "scrollAreaWidgetContents_3");
        tabAngle = newScrollTab<QVBoxLayout>("tabAngle", "verticalLayout_10", verticalLayout_10, scrollAreaAngle,
                                             "scrollAreaAngle", scrollAreaWidgetContents_2,
                                             "scrollAreaWidgetContents_2");
        tabPlayer = newScrollTab<QHBoxLayout>("tabPlayer", "horizontalLayout", horizontalLayout, scrollAreaPlay,
                                              "scrollAreaPlay", scrollAreaWidgetContents_4,
                                              "scrollAreaWidgetContents_4");
        horizontalLayout_7->addWidget(tabWidgetMain);
        MainWindow->setCentralWidget(centralwidget);

        // newMenu parents each menu to menubar, so the bar must be created before the three
        // newMenu calls.
        menubar = new QMenuBar(MainWindow);
        menubar->setObjectName(QString::fromUtf8("menubar"));
        menubar->setGeometry(QRect(0, 0, 1018, 23));
        menumain = newMenu("menumain");
        menuSettings = newMenu("menuSettings");
        menuHelp = newMenu("menuHelp");
        MainWindow->setMenuBar(menubar);
        statusbar = new QStatusBar(MainWindow);
        statusbar->setObjectName(QString::fromUtf8("statusbar"));
        MainWindow->setStatusBar(statusbar);

        // The bar shows the menus in this order: Main, Settings, Help.
        menubar->addAction(menumain->menuAction());
        menubar->addAction(menuSettings->menuAction());
        menubar->addAction(menuHelp->menuAction());
        menumain->addAction(actionnew_project);
        menumain->addSeparator();
        menumain->addAction(actionopen_project);
        menumain->addAction(actionsave_project);
        menumain->addAction(actionsave_project_as);
        menumain->addSeparator();
        menumain->addSeparator();
        menumain->addAction(actionexit);
        menuSettings->addAction(actionFile_Settings);
        menuSettings->addAction(actionDefault_Settings);
        menuSettings->addAction(actionLook_Feel);
        menuHelp->addAction(actionAbout);
        menuHelp->addAction(actionAbout_Qt);
        menuHelp->addAction(actionAbout_OpenCV);
        menuHelp->addAction(actionAbout_Codecs);
        menuHelp->addAction(actionHelp);

        // All widgets exist by now; retranslateUi dereferences every one of them.
        retranslateUi(MainWindow);
        // A string-based connection checked only at run time; a misspelt signal or slot name only
        // prints a warning and leaves Exit without effect.
        QObject::connect(actionexit, SIGNAL(triggered()), MainWindow, SLOT(close()));
        tabWidgetMain->setCurrentIndex(0);
        // Index 0 is the "Position" item; retranslateUi already selected the same item by its
        // text.
        comboBoxWarpType->setCurrentIndex(0);
        // Connects each MainWindow slot named on_<objectName>_<signal>; renaming any object name
        // passed to the helpers silently breaks the matching slot connection.
        QMetaObject::connectSlotsByName(MainWindow);
    }

    // Sets every visible text through the "MainWindow" context; it can run again after a language
    // change. The four combo item texts rely on the four empty items added in setupSettingsTab.
    void retranslateUi(QMainWindow* MainWindow)
    {
        MainWindow->setWindowTitle(tr("MainWindow"));
        actionRecent->setText(tr("Recent Projects"));
        actionexit->setText(tr("Exit"));
        actionopen_project->setText(tr("Open Project"));
        actionnew_project->setText(tr("New Project"));
        actionsave_project->setText(tr("Save Project"));
        actionsave_project_as->setText(tr("Save Project as"));
        action_4->setText(QString());
        actionglobal_settings->setText(tr("Global Settings"));
        actionproject_settings->setText(tr("Project Settings"));
        actionAbout->setText(tr("About Kavoret"));
        actionAbout_Qt->setText(tr("About Qt"));
        actionAbout_OpenCV->setText(tr("About OpenCV"));
        actionHelp->setText(tr("Help"));
        actionFile_Settings->setText(tr("File/Directory Settings"));
        actionDefault_Settings->setText(tr("Default Settings"));
        actionLook_Feel->setText(tr("Look and Feel"));
        actionAbout_Codecs->setText(tr("About Codecs"));
        groupBox->setTitle(tr("Stabilize Settings"));
        groupBox_3->setTitle(tr("Global Settings"));
        label->setText(tr("Warp Type"));
        comboBoxWarpType->setItemText(0, tr("Position"));
        comboBoxWarpType->setItemText(1, tr("Position & Rotate"));
        comboBoxWarpType->setItemText(2, tr("Perspective"));
        comboBoxWarpType->setItemText(3, tr("Homography"));
        // Selects the item whose text equals the translated "Position", which is item 0 set just
        // above.
        comboBoxWarpType->setCurrentText(tr("Position"));
        labelMaxTrackingPoints->setText(tr("Max. Tracking Points"));
        groupBoxExport->setTitle(tr("Export"));
        checkBoxEnableZoom->setText(tr("Use Crop Zoom in %"));
        doubleSpinBoxZoom->setSuffix(QString());
        label_4->setText(tr("Rotation in Deg."));
        // The leading spaces are part of the label text and push it away from the column's left
        // edge.
        label_5->setText(tr("      Crop Offset H:"));
        label_6->setText(tr("Crop Offset V:"));
        checkBoxRescale->setText(tr("Rescale to H:"));
        label_3->setText(tr("Pixels and V:"));
        groupBoxGeneral->setTitle(tr("File Settings"));
        labelSrcVideo->setText(tr("Source Video File"));
        labelTracking->setText(tr("Tracking Path File"));
        labelStabilize->setText(tr("Stabilize File"));
        labelExportVideo->setText(tr("Export Video File"));
        // All four file rows share one translated "Choose" text.
        for (QPushButton* choose :
             {pushButtonSourceVideo, pushButtonTrackingFile, pushButtonStabilizeFile, pushButtonExportVideoFile})
            choose->setText(tr("Choose"));
        groupBox_2->setTitle(tr("Generate"));
        pushButtonAbort->setText(tr("Abort"));
        pushButtonTest->setText(tr("Test"));
        pushButtonGenerateAll->setText(tr("Generate All"));
        pushButtonAnalyseTrack->setText(tr("Analyze Source Video"));
        pushButtonReadTrack->setText(tr("Read Analyzed Data"));
        pushButtonCalculateTrack->setText(tr("Calculate Camera Path"));
        pushButtonExportVideo->setText(tr("Export Stabilized Video"));
        groupBoxLog->setTitle(tr("Logging"));
        // indexOf looks up each page's current position, so tab labels stay right even if the
        // order of the newScrollTab calls changes.
        tabWidgetMain->setTabText(tabWidgetMain->indexOf(Settings), tr("Settings"));
        tabWidgetMain->setTabText(tabWidgetMain->indexOf(tabXAxis), tr("Horizontal Axis"));
        tabWidgetMain->setTabText(tabWidgetMain->indexOf(tabYAxis), tr("Vertical Axis"));
        tabWidgetMain->setTabText(tabWidgetMain->indexOf(tabAngle), tr("Rotation"));
        tabWidgetMain->setTabText(tabWidgetMain->indexOf(tabPlayer), tr("Player"));
        menumain->setTitle(tr("Main"));
        menuSettings->setTitle(tr("Settings"));
        menuHelp->setTitle(tr("Help"));
    }

private:
    // Static helper giving every string of this form the "MainWindow" translation context, since
    // Ui_MainWindow is not a QObject and has no tr of its own.
    static QString tr(const char* text) { return QCoreApplication::translate("MainWindow", text, nullptr); }

    static QAction* newAction(QMainWindow* window, const char* name)
    {
        auto* action = new QAction(window);
        action->setObjectName(QString::fromUtf8(name));
        return action;
    }

    // Uses the menubar member, so it may only be called after setupUi has created the bar.
    QMenu* newMenu(const char* name)
    {
        auto* menu = new QMenu(menubar);
        menu->setObjectName(QString::fromUtf8(name));
        return menu;
    }

    // Shared by QSpinBox and QDoubleSpinBox, which both get setAlignment and setButtonSymbols from
    // QAbstractSpinBox. Equal minimum and maximum heights fix the box at 25 px, while 16777215,
    // the largest size Qt allows, leaves the width free. Numbers are right-aligned.
    template <typename Box>
    static Box* newBox(QWidget* parent, const char* name)
    {
        auto* box = new Box(parent);
        box->setObjectName(QString::fromUtf8(name));
        box->setMinimumSize(QSize(0, 25));
        box->setMaximumSize(QSize(16777215, 25));
        box->setLayoutDirection(Qt::LeftToRight);
        box->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
        box->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        return box;
    }

    // The range is set before the value because QSpinBox clamps to its current range, whose
    // default is 0 to 99. With the opposite order, spinBoxMaxTrackingPoints' 200 would first be
    // clamped to 99 and stay 99 after the range widened to 20..5000.
    static QSpinBox* newSpinBox(QWidget* parent, const char* name, int minimum, int maximum, int value)
    {
        QSpinBox* box = newBox<QSpinBox>(parent, name);
        box->setRange(minimum, maximum);
        box->setValue(value);
        return box;
    }

    // Decimals come first because QDoubleSpinBox rounds its range and value to that many places.
    // The range comes before the value because the default range ends at 99.99; with the value
    // first, doubleSpinBoxZoom's 100 would be clamped to 99.99.
    static QDoubleSpinBox* newDoubleSpinBox(QWidget* parent, const char* name, double minimum, double maximum,
                                            double step, double value)
    {
        QDoubleSpinBox* box = newBox<QDoubleSpinBox>(parent, name);
        box->setDecimals(2);
        box->setRange(minimum, maximum);
        box->setSingleStep(step);
        box->setValue(value);
        return box;
    }

    // Generic creation with parent and object name, used for every widget that needs no further
    // settings here.
    template <typename W>
    static W* newWidget(QWidget* parent, const char* name)
    {
        auto* w = new W(parent);
        w->setObjectName(QString::fromUtf8(name));
        return w;
    }

    // One row of the file grid: label (right to left), line edit, "Choose".
    void addFileRow(int row, QLabel*& label, const char* labelName, QLineEdit*& edit, const char* editName,
                    QPushButton*& button, const char* buttonName)
    {
        // Right-to-left layout direction turns the label's default left alignment into right
        // alignment, so the text sits next to the line edit in column 1.
        label = newWidget<QLabel>(groupBoxGeneral, labelName);
        label->setLayoutDirection(Qt::RightToLeft);
        // Column 0 holds the label, column 1 the line edit and column 2 the "Choose" button, on
        // the row given.
        gridLayout->addWidget(label, row, 0);
        edit = newWidget<QLineEdit>(groupBoxGeneral, editName);
        gridLayout->addWidget(edit, row, 1);
        button = newWidget<QPushButton>(groupBoxGeneral, buttonName);
        gridLayout->addWidget(button, row, 2);
    }

    // Appends to verticalLayout, the job group's layout, so the order of calls is the
    // top-to-bottom order of the buttons.
    QPushButton* addJobButton(const char* name)
    {
        QPushButton* button = newWidget<QPushButton>(groupBox_2, name);
        verticalLayout->addWidget(button);
        return button;
    }

    // Every job spacer is 20 px wide with a Minimum horizontal policy, so only its height and
    // vertical policy shape the column.
    QSpacerItem* addJobSpacer(int height, QSizePolicy::Policy vertical)
    {
        auto* spacer = new QSpacerItem(20, height, QSizePolicy::Minimum, vertical);
        verticalLayout->addItem(spacer);
        return spacer;
    }

    void setupSettingsTab()
    {
        // Created without a parent; addTab at the end of this method reparents it into the tab
        // widget.
        Settings = newWidget<QWidget>(nullptr, "Settings");
        horizontalLayout_3 = new QHBoxLayout(Settings);
        horizontalLayout_3->setObjectName(QString::fromUtf8("horizontalLayout_3"));
        verticalLayout_7 = new QVBoxLayout();
        verticalLayout_7->setObjectName(QString::fromUtf8("verticalLayout_7"));
        verticalLayout_7->setSizeConstraint(QLayout::SetMinimumSize);

        // Left column: stabilize settings, export, file names.
        groupBox = newWidget<QGroupBox>(Settings, "groupBox");
        // The 500 by 250 minimum keeps room for the global settings box and the spacer beside it.
        groupBox->setMinimumSize(QSize(500, 250));
        horizontalLayout_2 = new QHBoxLayout(groupBox);
        horizontalLayout_2->setObjectName(QString::fromUtf8("horizontalLayout_2"));
        groupBox_3 = newWidget<QGroupBox>(groupBox, "groupBox_3");
        verticalLayout_6 = new QVBoxLayout(groupBox_3);
        verticalLayout_6->setObjectName(QString::fromUtf8("verticalLayout_6"));
        label = newWidget<QLabel>(groupBox_3, "label");
        verticalLayout_6->addWidget(label);
        comboBoxWarpType = newWidget<QComboBox>(groupBox_3, "comboBoxWarpType");
        // The count must stay at four, because retranslateUi names items 0 to 3 by index.
        for (int i = 0; i < 4; ++i)
            comboBoxWarpType->addItem(QString());
        comboBoxWarpType->setEnabled(false);
        comboBoxWarpType->setMaxVisibleItems(4);
        verticalLayout_6->addWidget(comboBoxWarpType);
        labelMaxTrackingPoints = newWidget<QLabel>(groupBox_3, "labelMaxTrackingPoints");
        labelMaxTrackingPoints->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
        verticalLayout_6->addWidget(labelMaxTrackingPoints);
        // Range 20 to 5000 points with 200 as the starting value.
        spinBoxMaxTrackingPoints = newSpinBox(groupBox_3, "spinBoxMaxTrackingPoints", 20, 5000, 200);
        verticalLayout_6->addWidget(spinBoxMaxTrackingPoints);
        verticalSpacer_3 = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
        verticalLayout_6->addItem(verticalSpacer_3);
        horizontalLayout_2->addWidget(groupBox_3);
        // A 500 px expanding spacer pushes groupBox_3 to the left edge of the stabilize group.
        horizontalSpacer = new QSpacerItem(500, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
        horizontalLayout_2->addItem(horizontalSpacer);
        verticalLayout_7->addWidget(groupBox);

        groupBoxExport = newWidget<QGroupBox>(Settings, "groupBoxExport");
        groupBoxExport->setMinimumSize(QSize(0, 170));
        gridLayout_2 = new QGridLayout(groupBoxExport);
        gridLayout_2->setObjectName(QString::fromUtf8("gridLayout_2"));
        checkBoxEnableZoom = newWidget<QCheckBox>(groupBoxExport, "checkBoxEnableZoom");
        // Grid column 1 is left empty in every row of the export grid, so each check box or label
        // in column 0 has a gap before its box in column 2.
        gridLayout_2->addWidget(checkBoxEnableZoom, 0, 0);
        // Zoom in percent, 1 to 10000 in steps of 1, starting at 100.
        doubleSpinBoxZoom = newDoubleSpinBox(groupBoxExport, "doubleSpinBoxZoom", 1.0, 10000.0, 1.0, 100.0);
        gridLayout_2->addWidget(doubleSpinBoxZoom, 0, 2);
        label_4 = newWidget<QLabel>(groupBoxExport, "label_4");
        gridLayout_2->addWidget(label_4, 0, 3);
        // Rotation from -180 to 180 degrees in steps of 0.1, starting at 0.
        doubleSpinBoxExpRot = newDoubleSpinBox(groupBoxExport, "doubleSpinBoxExpRot", -180.0, 180.0, 0.1, 0.0);
        gridLayout_2->addWidget(doubleSpinBoxExpRot, 0, 4);
        label_5 = newWidget<QLabel>(groupBoxExport, "label_5");
        gridLayout_2->addWidget(label_5, 1, 0);
        // Both crop offsets range over -4000 to 4000 pixels and start at 0.
        spinBoxExpOffsetH = newSpinBox(groupBoxExport, "spinBoxExpOffsetH", -4000, 4000, 0);
        gridLayout_2->addWidget(spinBoxExpOffsetH, 1, 2);
        label_6 = newWidget<QLabel>(groupBoxExport, "label_6");
        gridLayout_2->addWidget(label_6, 1, 3);
        spinBoxExpOffsetV = newSpinBox(groupBoxExport, "spinBoxExpOffsetV", -4000, 4000, 0);
        gridLayout_2->addWidget(spinBoxExpOffsetV, 1, 4);
        checkBoxRescale = newWidget<QCheckBox>(groupBoxExport, "checkBoxRescale");
        gridLayout_2->addWidget(checkBoxRescale, 2, 0);
        // Both rescale sizes range over 60 to 16000 pixels and start at 99.
        spinBoxRescaleXAxis = newSpinBox(groupBoxExport, "spinBoxRescaleXAxis", 60, 16000, 99);
        gridLayout_2->addWidget(spinBoxRescaleXAxis, 2, 2);
        label_3 = newWidget<QLabel>(groupBoxExport, "label_3");
        gridLayout_2->addWidget(label_3, 2, 3);
        spinBoxRescaleYAxis = newSpinBox(groupBoxExport, "spinBoxRescaleYAxis", 60, 16000, 99);
        gridLayout_2->addWidget(spinBoxRescaleYAxis, 2, 4);
        verticalLayout_7->addWidget(groupBoxExport);

        groupBoxGeneral = newWidget<QGroupBox>(Settings, "groupBoxGeneral");
        groupBoxGeneral->setMinimumSize(QSize(0, 220));
        gridLayout = new QGridLayout(groupBoxGeneral);
        gridLayout->setObjectName(QString::fromUtf8("gridLayout"));
        // Rows 0 to 3 give source video, tracking file, stabilize file and export video, from top
        // to bottom.
        addFileRow(0, labelSrcVideo, "labelSrcVideo", lineEditSourceVideo, "lineEditSourceVideo",
                   pushButtonSourceVideo, "pushButtonSourceVideo");
        addFileRow(1, labelTracking, "labelTracking", lineEditTrackingPathFile, "lineEditTrackingPathFile",
                   pushButtonTrackingFile, "pushButtonTrackingFile");
        addFileRow(2, labelStabilize, "labelStabilize", lineEditStabilizeFile, "lineEditStabilizeFile",
                   pushButtonStabilizeFile, "pushButtonStabilizeFile");
        addFileRow(3, labelExportVideo, "labelExportVideo", lineEditExportVideo, "lineEditExportVideo",
                   pushButtonExportVideoFile, "pushButtonExportVideoFile");
        verticalLayout_7->addWidget(groupBoxGeneral);
        horizontalLayout_3->addLayout(verticalLayout_7);

        // Right column: the job buttons and the log.
        verticalLayout_4 = new QVBoxLayout();
        verticalLayout_4->setObjectName(QString::fromUtf8("verticalLayout_4"));
        groupBox_2 = newWidget<QGroupBox>(Settings, "groupBox_2");
        // Equal minimum and maximum heights fix the job group at 300 px, while its width may range
        // from 200 to 400.
        groupBox_2->setMinimumSize(QSize(200, 300));
        groupBox_2->setMaximumSize(QSize(400, 300));
        verticalLayout = new QVBoxLayout(groupBox_2);
        verticalLayout->setObjectName(QString::fromUtf8("verticalLayout"));
        // Two 10 px Preferred spacers sit above the Abort button and may grow or shrink with the
        // group.
        verticalSpacer = addJobSpacer(10, QSizePolicy::Preferred);
        verticalSpacer_2 = addJobSpacer(10, QSizePolicy::Preferred);
        pushButtonAbort = addJobButton("pushButtonAbort");
        pushButtonTest = addJobButton("pushButtonTest");
        pushButtonGenerateAll = addJobButton("pushButtonGenerateAll");
        // The Maximum vertical policy lets these 20 px gaps shrink but never grow beyond 20.
        verticalSpacer_4 = addJobSpacer(20, QSizePolicy::Maximum);
        pushButtonAnalyseTrack = addJobButton("pushButtonAnalyseTrack");
        verticalSpacer_5 = addJobSpacer(20, QSizePolicy::Maximum);
        pushButtonReadTrack = addJobButton("pushButtonReadTrack");
        pushButtonCalculateTrack = addJobButton("pushButtonCalculateTrack");
        verticalSpacer_6 = addJobSpacer(20, QSizePolicy::Preferred);
        pushButtonExportVideo = addJobButton("pushButtonExportVideo");
        verticalLayout_4->addWidget(groupBox_2);
        groupBoxLog = newWidget<QGroupBox>(Settings, "groupBoxLog");
        // The log group's width is capped at 400 px like the job group's, and its height is left
        // free so it takes the rest of the right column.
        groupBoxLog->setMaximumSize(QSize(400, 16777215));
        verticalLayout_4->addWidget(groupBoxLog);
        horizontalLayout_3->addLayout(verticalLayout_4);

        // Added with an empty label; retranslateUi gives the tab its text.
        tabWidgetMain->addTab(Settings, QString());
    }

    // A page holding one resizable scroll area with a placeholder widget.
    template <typename Layout>
    QWidget* newScrollTab(const char* pageName, const char* layoutName, Layout*& layout, QScrollArea*& area,
                          const char* areaName, QWidget*& contents, const char* contentsName)
    {
        // Created without a parent and reparented when added as a tab below.
        QWidget* page = newWidget<QWidget>(nullptr, pageName);
        layout = new Layout(page);
        layout->setObjectName(QString::fromUtf8(layoutName));
        area = newWidget<QScrollArea>(page, areaName);
        // With a resizable widget the contents always follow the viewport size, so the 976 by 639
        // geometry below is only a starting size.
        area->setWidgetResizable(true);
        // Created without a parent; setWidget hands it to the scroll area, which then owns it.
        contents = newWidget<QWidget>(nullptr, contentsName);
        contents->setGeometry(QRect(0, 0, 976, 639));
        area->setWidget(contents);
        layout->addWidget(area);
        // Appends the page at the end, so the order of the newScrollTab calls decides the tab
        // order.
        tabWidgetMain->addTab(page, QString());
        return page;
    }
};
