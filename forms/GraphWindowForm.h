/*
 * One form class lays out a graph window as two columns in a horizontal layout. setupUi builds the
 * left column from top to bottom: switches, the filter-settings group, the crop box, a button
 * between two spacers and the display group. It then builds the right column: an empty scroll
 * area, a row of three labels and a row of three trees. Last it calls retranslateUi for every text
 * and then connectSlotsByName. Private helpers create each widget, name it and add it to a layout.
 * placeSetting and newTree add to the member layouts verticalLayout_9 and horizontalLayout, which
 * must therefore exist before either is first called.
 */
#pragma once
// Form of a graph window: filter settings and display switches on the left,
// the plot and the three lists (global and local ignore sections, manual
// path points) on the right.
#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

class Ui_GraphWindow {
public:
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QCheckBox* checkBoxLock = nullptr;
    QCheckBox* checkBoxEnIgnSectionsGlobal = nullptr;
    QCheckBox* checkBoxEnIgnSections = nullptr;
    QCheckBox* checkBoxEnManualCorrect = nullptr;
    QGroupBox* groupBoxSettings = nullptr;
    QVBoxLayout* verticalLayout_9 = nullptr;
    QLabel* labelAveragingPath = nullptr;
    QSpinBox* spinBoxAvgFrames = nullptr;
    QLabel* labelAveragingOrder = nullptr;
    QSpinBox* spinBoxAvgOrder = nullptr;
    QCheckBox* checkBoxStartVal = nullptr;
    QDoubleSpinBox* doubleSpinBoxStartVal = nullptr;
    QCheckBox* checkBoxEndVal = nullptr;
    QDoubleSpinBox* doubleSpinBoxEndVal = nullptr;
    QLabel* labelIgnMarginH = nullptr;
    QSpinBox* spinBoxIgnMargin = nullptr;
    // Label of the crop-factor box below it; retranslateUi gives it the "Crop Factor %" text.
    QLabel* label_3 = nullptr;
    QDoubleSpinBox* doubleSpinBoxCrop = nullptr;
    QLabel* labelMargin = nullptr;
    QSpacerItem* verticalSpacer = nullptr;
    QPushButton* pushButtonCalc = nullptr;
    QSpacerItem* verticalSpacer_2 = nullptr;
    QGroupBox* groupBox = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QComboBox* comboBoxGraphMouse = nullptr;
    QCheckBox* checkBoxZoomDeviation = nullptr;
    QCheckBox* checkBoxZoomTimeline = nullptr;
    QCheckBox* checkBoxTime = nullptr;
    QCheckBox* checkBoxCamFlow = nullptr;
    QCheckBox* checkBoxMarginShadow = nullptr;
    QCheckBox* checkBoxShowMargin = nullptr;
    QCheckBox* checkBoxDeviation = nullptr;
    QCheckBox* checkBoxShowCorrection = nullptr;
    QVBoxLayout* verticalLayout_3 = nullptr;
    QScrollArea* scrollArea = nullptr;
    // Created without a parent; scrollArea owns it once setWidget has run.
    QWidget* scrollAreaWidgetContents = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QLabel* labelIgnStabListGlobal = nullptr;
    QLabel* labelIgnStabList = nullptr;
    QLabel* labelManPathList = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QTreeWidget* treeWidgetGlobalIgnore = nullptr;
    QTreeWidget* treeWidgetIgnore = nullptr;
    QTreeWidget* treeWidgetManualPathList = nullptr;

    void setupUi(QWidget* GraphWindow)
    {
        if (GraphWindow->objectName().isEmpty())
            GraphWindow->setObjectName(QString::fromUtf8("GraphWindow"));
        GraphWindow->resize(1148, 885);
        horizontalLayout_3 = new QHBoxLayout(GraphWindow);
        horizontalLayout_3->setObjectName(QString::fromUtf8("horizontalLayout_3"));

        // Left column: channel switches, filter settings, crop, display.
        verticalLayout_2 = new QVBoxLayout();
        verticalLayout_2->setObjectName(QString::fromUtf8("verticalLayout_2"));
        checkBoxLock = newCheckBox(GraphWindow, "checkBoxLock", verticalLayout_2);
        checkBoxEnIgnSectionsGlobal = newCheckBox(GraphWindow, "checkBoxEnIgnSectionsGlobal", verticalLayout_2);
        checkBoxEnIgnSections = newCheckBox(GraphWindow, "checkBoxEnIgnSections", verticalLayout_2);
        // Local ignore sections and the correction list start enabled. The lock and the global
        // ignore sections start unchecked.
        checkBoxEnIgnSections->setChecked(true);
        checkBoxEnManualCorrect = newCheckBox(GraphWindow, "checkBoxEnManualCorrect", verticalLayout_2);
        checkBoxEnManualCorrect->setChecked(true);

        groupBoxSettings = new QGroupBox(GraphWindow);
        groupBoxSettings->setObjectName(QString::fromUtf8("groupBoxSettings"));
        verticalLayout_9 = new QVBoxLayout(groupBoxSettings);
        verticalLayout_9->setObjectName(QString::fromUtf8("verticalLayout_9"));
        labelAveragingPath = newLabel(groupBoxSettings, "labelAveragingPath", verticalLayout_9);
        // Depth ranges from 3 to 500, starting at 50. It lands under its label because
        // placeSetting appends to verticalLayout_9 in call order.
        spinBoxAvgFrames = newSpinBox(groupBoxSettings, "spinBoxAvgFrames", 3, 500, 50);
        labelAveragingOrder = newLabel(groupBoxSettings, "labelAveragingOrder", verticalLayout_9);
        // Type ranges from 1 to 5, starting at 1.
        spinBoxAvgOrder = newSpinBox(groupBoxSettings, "spinBoxAvgOrder", 1, 5, 1);
        checkBoxStartVal = newCheckBox(groupBoxSettings, "checkBoxStartVal", verticalLayout_9);
        // Both value check boxes get at least 22 pixels of height; the value boxes under them get
        // exactly 25 from placeSetting.
        checkBoxStartVal->setMinimumSize(QSize(0, 22));
        doubleSpinBoxStartVal = newValueBox(groupBoxSettings, "doubleSpinBoxStartVal");
        checkBoxEndVal = newCheckBox(groupBoxSettings, "checkBoxEndVal", verticalLayout_9);
        checkBoxEndVal->setMinimumSize(QSize(0, 22));
        doubleSpinBoxEndVal = newValueBox(groupBoxSettings, "doubleSpinBoxEndVal");
        labelIgnMarginH = newLabel(groupBoxSettings, "labelIgnMarginH", verticalLayout_9);
        // Ranges from -1 to 999, starting at 0.
        spinBoxIgnMargin = newSpinBox(groupBoxSettings, "spinBoxIgnMargin", -1, 999, 0);
        verticalLayout_2->addWidget(groupBoxSettings);

        label_3 = newLabel(GraphWindow, "label_3", verticalLayout_2);
        // Built inline rather than through placeSetting. It therefore gets no fixed height and no
        // explicit arrows, and it goes into verticalLayout_2, outside the settings group.
        doubleSpinBoxCrop = new QDoubleSpinBox(GraphWindow);
        doubleSpinBoxCrop->setObjectName(QString::fromUtf8("doubleSpinBoxCrop"));
        doubleSpinBoxCrop->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
        doubleSpinBoxCrop->setDecimals(2);
        // 1 to 800 with two decimals, starting at 100.
        doubleSpinBoxCrop->setMinimum(1.0);
        doubleSpinBoxCrop->setMaximum(800.0);
        doubleSpinBoxCrop->setValue(100.0);
        verticalLayout_2->addWidget(doubleSpinBoxCrop);
        labelMargin = newLabel(GraphWindow, "labelMargin", verticalLayout_2);

        // Two expanding spacers share the free height, one above and one below, so the calculate
        // button stays midway between the crop box and the display group.
        verticalSpacer = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
        verticalLayout_2->addItem(verticalSpacer);
        pushButtonCalc = new QPushButton(GraphWindow);
        pushButtonCalc->setObjectName(QString::fromUtf8("pushButtonCalc"));
        pushButtonCalc->setMinimumSize(QSize(0, 25));
        verticalLayout_2->addWidget(pushButtonCalc);
        verticalSpacer_2 = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
        verticalLayout_2->addItem(verticalSpacer_2);

        groupBox = new QGroupBox(GraphWindow);
        groupBox->setObjectName(QString::fromUtf8("groupBox"));
        verticalLayout = new QVBoxLayout(groupBox);
        verticalLayout->setObjectName(QString::fromUtf8("verticalLayout"));
        comboBoxGraphMouse = new QComboBox(groupBox);
        // Five empty entries that retranslateUi names by index, 0 to 4. An entry added or moved
        // here needs its setItemText there too, or it shows blank.
        for (int i = 0; i < 5; ++i)
            comboBoxGraphMouse->addItem(QString());
        comboBoxGraphMouse->setObjectName(QString::fromUtf8("comboBoxGraphMouse"));
        verticalLayout->addWidget(comboBoxGraphMouse);
        checkBoxZoomDeviation = newCheckBox(groupBox, "checkBoxZoomDeviation", verticalLayout);
        // Deviation zoom, timeline zoom, camera flow and margin shadow start checked. Time,
        // margin, deviation and correction start unchecked.
        checkBoxZoomDeviation->setChecked(true);
        checkBoxZoomTimeline = newCheckBox(groupBox, "checkBoxZoomTimeline", verticalLayout);
        checkBoxZoomTimeline->setChecked(true);
        checkBoxTime = newCheckBox(groupBox, "checkBoxTime", verticalLayout);
        checkBoxCamFlow = newCheckBox(groupBox, "checkBoxCamFlow", verticalLayout);
        checkBoxCamFlow->setChecked(true);
        checkBoxMarginShadow = newCheckBox(groupBox, "checkBoxMarginShadow", verticalLayout);
        checkBoxMarginShadow->setChecked(true);
        checkBoxShowMargin = newCheckBox(groupBox, "checkBoxShowMargin", verticalLayout);
        checkBoxDeviation = newCheckBox(groupBox, "checkBoxDeviation", verticalLayout);
        checkBoxShowCorrection = newCheckBox(groupBox, "checkBoxShowCorrection", verticalLayout);
        verticalLayout_2->addWidget(groupBox);
        // The left column joins the top layout only once it is complete. Adding it first places it
        // left of the right column.
        horizontalLayout_3->addLayout(verticalLayout_2);

        // Right column: the plot, then the three lists under their labels.
        verticalLayout_3 = new QVBoxLayout();
        verticalLayout_3->setObjectName(QString::fromUtf8("verticalLayout_3"));
        scrollArea = new QScrollArea(GraphWindow);
        scrollArea->setObjectName(QString::fromUtf8("scrollArea"));
        // The content widget is resized to fill the scroll area's viewport instead of keeping its
        // own size.
        scrollArea->setWidgetResizable(true);
        // setWidget reparents this widget to the scroll area, which then owns it. It gets no
        // layout and no child here.
        scrollAreaWidgetContents = new QWidget();
        scrollAreaWidgetContents->setObjectName(QString::fromUtf8("scrollAreaWidgetContents"));
        scrollArea->setWidget(scrollAreaWidgetContents);
        verticalLayout_3->addWidget(scrollArea);

        horizontalLayout_2 = new QHBoxLayout();
        horizontalLayout_2->setObjectName(QString::fromUtf8("horizontalLayout_2"));
        labelIgnStabListGlobal = newLabel(GraphWindow, "labelIgnStabListGlobal", horizontalLayout_2);
        labelIgnStabList = newLabel(GraphWindow, "labelIgnStabList", horizontalLayout_2);
        labelManPathList = newLabel(GraphWindow, "labelManPathList", horizontalLayout_2);
        verticalLayout_3->addLayout(horizontalLayout_2);

        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName(QString::fromUtf8("horizontalLayout"));
        horizontalLayout->setSizeConstraint(QLayout::SetMinimumSize);
        // Column counts of 2, 3 and 2 match the header titles retranslateUi gives each tree.
        // newTree appends each tree to horizontalLayout, so they sit left to right in this order,
        // under the labels above.
        treeWidgetGlobalIgnore = newTree(GraphWindow, "treeWidgetGlobalIgnore", 2);
        treeWidgetIgnore = newTree(GraphWindow, "treeWidgetIgnore", 3);
        treeWidgetManualPathList = newTree(GraphWindow, "treeWidgetManualPathList", 2);
        // Only the correction list turns right clicks into customContextMenuRequested; the two
        // ignore lists keep Qt's default policy.
        treeWidgetManualPathList->setContextMenuPolicy(Qt::CustomContextMenu);
        verticalLayout_3->addLayout(horizontalLayout);
        horizontalLayout_3->addLayout(verticalLayout_3);

        retranslateUi(GraphWindow);
        // Runs last, when every child has its object name, to link slots named
        // on_<objectName>_<signal> on GraphWindow to those children.
        QMetaObject::connectSlotsByName(GraphWindow);
    }

    void retranslateUi(QWidget* GraphWindow)
    {
        // Every text of the window is looked up under the context "GraphWindow"; the lambda only
        // shortens the calls.
        const auto tr = [](const char* text) { return QCoreApplication::translate("GraphWindow", text, nullptr); };
        GraphWindow->setWindowTitle(tr("Form"));
        checkBoxLock->setText(tr("Lock Stabilization"));
        checkBoxEnIgnSectionsGlobal->setText(tr("Use Global Ignore Sections"));
        checkBoxEnIgnSections->setText(tr("Use local Ignore Sections"));
        checkBoxEnManualCorrect->setText(tr("Enable Correction List"));
        groupBoxSettings->setTitle(tr("Filter Settings"));
        labelAveragingPath->setText(tr("Depth"));
        labelAveragingOrder->setText(tr("Type"));
        checkBoxStartVal->setText(tr("Custom Start Value"));
        checkBoxEndVal->setText(tr("Custom End Value"));
        labelIgnMarginH->setText(tr("FT5 Ign. Start Margins"));
        label_3->setText(tr("Crop Factor %"));
        labelMargin->setText(tr("Margin"));
        pushButtonCalc->setText(tr("Calculate Camera Path"));
        groupBox->setTitle(tr("Display"));
        comboBoxGraphMouse->setItemText(0, tr("Panning+Zooming"));
        comboBoxGraphMouse->setItemText(1, tr("Add Manual Path Points"));
        comboBoxGraphMouse->setItemText(2, tr("Add Flat Path Points"));
        comboBoxGraphMouse->setItemText(3, tr("Add Local Ignore Section"));
        comboBoxGraphMouse->setItemText(4, tr("Add Global Ignore Section"));
        checkBoxZoomDeviation->setText(tr("Zoom Deviation"));
        checkBoxZoomTimeline->setText(tr("Zoom Timeline"));
        // The leading space is part of the source text, so a translation must be stored under it
        // with that space.
        checkBoxTime->setText(tr(" Time / Frame No."));
        checkBoxCamFlow->setText(tr("Show Camera Flow"));
        checkBoxMarginShadow->setText(tr("Show Margin Shadow"));
        checkBoxShowMargin->setText(tr("Show Margin"));
        checkBoxDeviation->setText(tr("Show Deviation"));
        checkBoxShowCorrection->setText(tr("Show Correction"));
        labelIgnStabListGlobal->setText(tr("Ignore Stabilize Sections Global"));
        labelIgnStabList->setText(tr("Ignore Stabilize Sections Local"));
        labelManPathList->setText(tr("Manual Path Correction List"));
        // Header texts are set here rather than in setupUi, so a second call renames the columns
        // too.
        setHeader(treeWidgetGlobalIgnore, {tr("Start"), tr("End")});
        setHeader(treeWidgetIgnore, {tr("Start"), tr("End"), tr("Offset")});
        setHeader(treeWidgetManualPathList, {tr("Frame No."), tr("Flow Path Value")});
    }

private:
    // newCheckBox and newLabel take their layout as an argument and need no member, so they are
    // static. The other helpers use this form's member layouts.
    static QCheckBox* newCheckBox(QWidget* parent, const char* name, QBoxLayout* layout)
    {
        auto* box = new QCheckBox(parent);
        box->setObjectName(QString::fromUtf8(name));
        layout->addWidget(box);
        return box;
    }
    static QLabel* newLabel(QWidget* parent, const char* name, QBoxLayout* layout)
    {
        auto* label = new QLabel(parent);
        label->setObjectName(QString::fromUtf8(name));
        layout->addWidget(label);
        return label;
    }
    // Spin boxes of the filter settings: 25 pixels high, right-aligned, with arrows.
    void placeSetting(QAbstractSpinBox* box, const char* name)
    {
        // Appends to verticalLayout_9 whichever parent the caller used, so that layout must exist
        // first, and the order of calls in setupUi is the order on screen.
        box->setObjectName(QString::fromUtf8(name));
        box->setFixedHeight(25);
        box->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
        box->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        verticalLayout_9->addWidget(box);
    }
    QSpinBox* newSpinBox(QWidget* parent, const char* name, int low, int high, int value)
    {
        // The range is set before the value, so a starting value outside QSpinBox's default 0 to
        // 99 is not clipped on the way in.
        auto* box = new QSpinBox(parent);
        box->setRange(low, high);
        box->setValue(value);
        placeSetting(box, name);
        return box;
    }
    QDoubleSpinBox* newValueBox(QWidget* parent, const char* name)
    {
        auto* box = new QDoubleSpinBox(parent);
        // Decimals, then range, then value. Zero decimals make the box show and step whole numbers
        // only, and with the range set first the value is checked against the intended bounds, not
        // the default 0 to 99.99.
        box->setDecimals(0);
        box->setRange(-150000.0, 150000.0);
        box->setValue(0.0);
        placeSetting(box, name);
        return box;
    }
    QTreeWidget* newTree(QWidget* parent, const char* name, int columns)
    {
        auto* tree = new QTreeWidget(parent);
        tree->setObjectName(QString::fromUtf8(name));
        tree->setColumnCount(columns);
        // Height capped at 200 pixels; 16777215 leaves the width free.
        tree->setMaximumSize(QSize(16777215, 200));
        horizontalLayout->addWidget(tree);
        return tree;
    }
    static void setHeader(QTreeWidget* tree, const QStringList& titles)
    {
        // Titles go to columns 0, 1, ... in list order; a column beyond the list keeps its text.
        QTreeWidgetItem* header = tree->headerItem();
        for (int i = 0; i < titles.size(); ++i)
            header->setText(i, titles[i]);
    }
};
