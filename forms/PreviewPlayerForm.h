/*
 * Builds the preview player's widget tree in code: setupUi creates every widget and layout, stores
 * each pointer in a public field, nests the rows and scroll areas under the given widget, and ends
 * by calling retranslateUi to set the visible texts. setupUi must run before retranslateUi,
 * because retranslateUi dereferences the fields without checking them. retranslateUi can be called
 * again later to reapply the texts. Two private helpers hold the setup shared by the spin boxes
 * and the four scroll areas.
 */
#pragma once
// Form of the preview player: the navigation row, the settings row and the
// display with the two pictures on the left and the two path plots on the
// right, set up on the player widget.
#include <QtCore/QCoreApplication>
#include <QtGui/QIcon>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

// Every field stays null until setupUi runs. After that, each one points to an object owned by the
// widget passed to setupUi through Qt's parent chain, so this class frees none of them.
class Ui_PreviewPlayer {
public:
    QVBoxLayout* verticalLayout_3 = nullptr;
    QWidget* widget = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QSpinBox* spinBoxIdx = nullptr;
    QSpinBox* spinBoxMin = nullptr;
    QSpinBox* spinBoxSec = nullptr;
    QLabel* labelMax = nullptr;
    QPushButton* pushButtonReset = nullptr;
    QSlider* horizontalSlider = nullptr;
    QPushButton* pushButtonPlayPause = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;
    QCheckBox* checkBoxShowMore = nullptr;
    QWidget* verticalWidget = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QPushButton* pushButtonTime = nullptr;
    QLabel* label_2 = nullptr;
    QSpinBox* spinBoxFPS = nullptr;
    QSpacerItem* horizontalSpacer_2 = nullptr;
    QLabel* label_3 = nullptr;
    QDoubleSpinBox* doubleSpinBoxZoom = nullptr;
    QComboBox* comboBoxView = nullptr;
    QCheckBox* checkBoxCrop = nullptr;
    QSpacerItem* horizontalSpacer_3 = nullptr;
    QSpacerItem* horizontalSpacer_4 = nullptr;
    QCheckBox* checkBoxPath = nullptr;
    QCheckBox* checkBoxMargin = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QScrollArea* scrollAreaPlaySrc = nullptr;
    QWidget* scrollAreaWidgetContents = nullptr;
    QScrollArea* scrollAreaPlayExport = nullptr;
    QWidget* scrollAreaWidgetContents_2 = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QScrollArea* scrollAreaH = nullptr;
    QWidget* scrollAreaH2 = nullptr;
    QScrollArea* scrollAreaV = nullptr;
    QWidget* scrollAreaWidgetContents_3 = nullptr;

    // Widgets are created in the order they are added to each layout, and that order fixes their
    // left-to-right and top-to-bottom placement.
    void setupUi(QWidget* PreviewPlayer)
    {
        // Equals Qt's largest allowed widget size, so using it as a maximum leaves that dimension
        // unconstrained.
        constexpr int kUnlimited = 16777215;
        // A name the caller has already set is kept, and only an unnamed widget gets the default.
        if (PreviewPlayer->objectName().isEmpty())
            PreviewPlayer->setObjectName(QString::fromUtf8("PreviewPlayer"));
        PreviewPlayer->resize(887, 572);
        // Constructing the layout with PreviewPlayer as parent installs it as that widget's
        // top-level layout.
        verticalLayout_3 = new QVBoxLayout(PreviewPlayer);
        verticalLayout_3->setObjectName(QString::fromUtf8("verticalLayout_3"));

        // First row: where playback stands and how to move it.
        widget = new QWidget(PreviewPlayer);
        widget->setObjectName(QString::fromUtf8("widget"));
        widget->setMinimumSize(QSize(300, 40));
        // The row's height is held between 40 and 50, so extra vertical space goes to the display
        // below rather than to the controls.
        widget->setMaximumSize(QSize(kUnlimited, 50));
        horizontalLayout_2 = new QHBoxLayout(widget);
        horizontalLayout_2->setObjectName(QString::fromUtf8("horizontalLayout_2"));
        // The frame index accepts 0 to 1000000. The minute and second boxes below are limited to
        // 0–99999 and 0–59.
        spinBoxIdx = newSpinBox(widget, horizontalLayout_2, "spinBoxIdx", 0, 1000000);
        spinBoxIdx->setMinimumSize(QSize(100, 25));
        spinBoxIdx->setMaximumSize(QSize(150, 25));
        spinBoxIdx->setFrame(true);
        spinBoxIdx->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        spinBoxMin = newSpinBox(widget, horizontalLayout_2, "spinBoxMin", 0, 99999);
        spinBoxMin->setMinimumSize(QSize(100, 25));
        spinBoxMin->setMaximumSize(QSize(150, kUnlimited));
        spinBoxSec = newSpinBox(widget, horizontalLayout_2, "spinBoxSec", 0, 59);
        spinBoxSec->setMinimumSize(QSize(100, 25));
        spinBoxSec->setMaximumSize(QSize(80, kUnlimited));
        labelMax = new QLabel(widget);
        labelMax->setObjectName(QString::fromUtf8("labelMax"));
        horizontalLayout_2->addWidget(labelMax);
        pushButtonReset = new QPushButton(widget);
        pushButtonReset->setObjectName(QString::fromUtf8("pushButtonReset"));
        pushButtonReset->setMinimumSize(QSize(70, 30));
        pushButtonReset->setMaximumSize(QSize(kUnlimited, 30));
        horizontalLayout_2->addWidget(pushButtonReset);
        horizontalSlider = new QSlider(widget);
        horizontalSlider->setObjectName(QString::fromUtf8("horizontalSlider"));
        horizontalSlider->setMinimumSize(QSize(150, 25));
        horizontalSlider->setMaximumSize(QSize(kUnlimited, 25));
        horizontalSlider->setOrientation(Qt::Horizontal);
        horizontalLayout_2->addWidget(horizontalSlider);
        pushButtonPlayPause = new QPushButton(widget);
        pushButtonPlayPause->setObjectName(QString::fromUtf8("pushButtonPlayPause"));
        pushButtonPlayPause->setMinimumSize(QSize(100, 30));
        pushButtonPlayPause->setMaximumSize(QSize(kUnlimited, 30));
        QIcon icon;
        icon.addFile(QString::fromUtf8(":/l/Logos/gelb_eee8aa/60h/PlayPause-2.png"), QSize(), QIcon::Normal,
                     QIcon::Off);
        pushButtonPlayPause->setIcon(icon);
        pushButtonPlayPause->setIconSize(QSize(33, 27));
        horizontalLayout_2->addWidget(pushButtonPlayPause);
        // The expanding spacer absorbs spare width, which pushes the check box to the right end of
        // the row.
        horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
        horizontalLayout_2->addItem(horizontalSpacer);
        checkBoxShowMore = new QCheckBox(widget);
        checkBoxShowMore->setObjectName(QString::fromUtf8("checkBoxShowMore"));
        // Starts checked, and setTristate(false) limits it to the two states on and off.
        checkBoxShowMore->setChecked(true);
        checkBoxShowMore->setTristate(false);
        horizontalLayout_2->addWidget(checkBoxShowMore);
        verticalLayout_3->addWidget(widget);

        // Second row: rate, zoom, view and what the pictures and plots show.
        verticalWidget = new QWidget(PreviewPlayer);
        verticalWidget->setObjectName(QString::fromUtf8("verticalWidget"));
        verticalWidget->setMinimumSize(QSize(0, 40));
        horizontalLayout_3 = new QHBoxLayout(verticalWidget);
        horizontalLayout_3->setObjectName(QString::fromUtf8("horizontalLayout_3"));
        pushButtonTime = new QPushButton(verticalWidget);
        pushButtonTime->setObjectName(QString::fromUtf8("pushButtonTime"));
        pushButtonTime->setMinimumSize(QSize(100, 30));
        pushButtonTime->setCheckable(false);
        horizontalLayout_3->addWidget(pushButtonTime);
        label_2 = new QLabel(verticalWidget);
        label_2->setObjectName(QString::fromUtf8("label_2"));
        horizontalLayout_3->addWidget(label_2);
        // The lower bound of 1 keeps the rate box from ever showing zero.
        spinBoxFPS = newSpinBox(verticalWidget, horizontalLayout_3, "spinBoxFPS", 1, 10000);
        spinBoxFPS->setMinimumSize(QSize(80, 25));
        spinBoxFPS->setMaximumSize(QSize(80, 25));
        spinBoxFPS->setFrame(true);
        spinBoxFPS->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        spinBoxFPS->setSuffix(QString());
        // setValue clamps into the range set by newSpinBox, so the 30 stays as given because it
        // lies within 1–10000.
        spinBoxFPS->setValue(30);
        horizontalSpacer_2 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
        horizontalLayout_3->addItem(horizontalSpacer_2);
        label_3 = new QLabel(verticalWidget);
        label_3->setObjectName(QString::fromUtf8("label_3"));
        horizontalLayout_3->addWidget(label_3);
        doubleSpinBoxZoom = new QDoubleSpinBox(verticalWidget);
        doubleSpinBoxZoom->setObjectName(QString::fromUtf8("doubleSpinBoxZoom"));
        doubleSpinBoxZoom->setMinimumSize(QSize(100, 25));
        doubleSpinBoxZoom->setMaximumSize(QSize(100, 25));
        doubleSpinBoxZoom->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
        // QDoubleSpinBox rounds values to this many decimals. With three, steps of 0.025 such as
        // 0.525 are kept exactly, while two decimals would round them.
        doubleSpinBoxZoom->setDecimals(3);
        doubleSpinBoxZoom->setMinimum(0.05);
        doubleSpinBoxZoom->setMaximum(8.0);
        doubleSpinBoxZoom->setSingleStep(0.025);
        // The default of 0.5 lies within 0.05–8.0, so it is not clamped.
        doubleSpinBoxZoom->setValue(0.5);
        horizontalLayout_3->addWidget(doubleSpinBoxZoom);
        comboBoxView = new QComboBox(verticalWidget);
        // Six empty entries are created here, and retranslateUi fills their texts by index 0 to 5.
        // The count must match the views array there, or setItemText gets indices with no entry.
        for (int i = 0; i < 6; ++i)
            comboBoxView->addItem(QString());
        comboBoxView->setObjectName(QString::fromUtf8("comboBoxView"));
        comboBoxView->setMinimumSize(QSize(100, 30));
        comboBoxView->setMaximumSize(QSize(kUnlimited, 30));
        horizontalLayout_3->addWidget(comboBoxView);
        checkBoxCrop = new QCheckBox(verticalWidget);
        checkBoxCrop->setObjectName(QString::fromUtf8("checkBoxCrop"));
        checkBoxCrop->setMinimumSize(QSize(50, 30));
        checkBoxCrop->setChecked(false);
        horizontalLayout_3->addWidget(checkBoxCrop);
        // Two expanding spacers in a row split the spare width between them.
        horizontalSpacer_3 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
        horizontalLayout_3->addItem(horizontalSpacer_3);
        horizontalSpacer_4 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
        horizontalLayout_3->addItem(horizontalSpacer_4);
        checkBoxPath = new QCheckBox(verticalWidget);
        checkBoxPath->setObjectName(QString::fromUtf8("checkBoxPath"));
        checkBoxPath->setMinimumSize(QSize(60, 0));
        checkBoxPath->setChecked(true);
        horizontalLayout_3->addWidget(checkBoxPath);
        checkBoxMargin = new QCheckBox(verticalWidget);
        checkBoxMargin->setObjectName(QString::fromUtf8("checkBoxMargin"));
        checkBoxMargin->setMinimumSize(QSize(70, 0));
        checkBoxMargin->setChecked(true);
        horizontalLayout_3->addWidget(checkBoxMargin);
        verticalLayout_3->addWidget(verticalWidget);

        // Display: pictures on the left, plots on the right.
        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName(QString::fromUtf8("horizontalLayout"));
        verticalLayout_2 = new QVBoxLayout();
        verticalLayout_2->setObjectName(QString::fromUtf8("verticalLayout_2"));
        // Both picture areas start with 427×216 contents and sit stacked in the left column.
        scrollAreaPlaySrc = newScrollArea(PreviewPlayer, "scrollAreaPlaySrc", &scrollAreaWidgetContents,
                                          "scrollAreaWidgetContents", QSize(427, 216));
        verticalLayout_2->addWidget(scrollAreaPlaySrc);
        scrollAreaPlayExport = newScrollArea(PreviewPlayer, "scrollAreaPlayExport", &scrollAreaWidgetContents_2,
                                             "scrollAreaWidgetContents_2", QSize(427, 216));
        verticalLayout_2->addWidget(scrollAreaPlayExport);
        horizontalLayout->addLayout(verticalLayout_2);
        verticalLayout = new QVBoxLayout();
        verticalLayout->setObjectName(QString::fromUtf8("verticalLayout"));
        scrollAreaH = newScrollArea(PreviewPlayer, "scrollAreaH", &scrollAreaH2, "scrollAreaH2", QSize(426, 216));
        // Only the first plot area gets an expanding size policy. Its width is held between 400
        // and 1000, the same as the area below it.
        scrollAreaH->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));
        scrollAreaH->setMinimumSize(QSize(400, 0));
        scrollAreaH->setMaximumSize(QSize(1000, kUnlimited));
        verticalLayout->addWidget(scrollAreaH);
        scrollAreaV = newScrollArea(PreviewPlayer, "scrollAreaV", &scrollAreaWidgetContents_3,
                                    "scrollAreaWidgetContents_3", QSize(426, 216));
        scrollAreaV->setMinimumSize(QSize(400, 0));
        scrollAreaV->setMaximumSize(QSize(1000, kUnlimited));
        verticalLayout->addWidget(scrollAreaV);
        horizontalLayout->addLayout(verticalLayout);
        verticalLayout_3->addLayout(horizontalLayout);

        // Texts are applied only after every widget exists, since retranslateUi touches them all.
        retranslateUi(PreviewPlayer);
        // Connects PreviewPlayer's slots named on_<objectName>_<signal> to the matching children,
        // so this relies on the object names set above.
        QMetaObject::connectSlotsByName(PreviewPlayer);
    }

    // Every string is looked up under the context "PreviewPlayer", so a translation must use that
    // context to replace them.
    void retranslateUi(QWidget* PreviewPlayer)
    {
        PreviewPlayer->setWindowTitle(QCoreApplication::translate("PreviewPlayer", "Form", nullptr));
        // Starting text of the label beside the position boxes.
        labelMax->setText(QCoreApplication::translate("PreviewPlayer", "/0", nullptr));
        pushButtonReset->setText(QCoreApplication::translate("PreviewPlayer", "Restart", nullptr));
        // The play/pause button has no text and shows only the icon set in setupUi.
        pushButtonPlayPause->setText(QString());
        checkBoxShowMore->setText(QCoreApplication::translate("PreviewPlayer", "More Settings", nullptr));
        pushButtonTime->setText(QCoreApplication::translate("PreviewPlayer", "Time/Frame", nullptr));
        label_2->setText(QCoreApplication::translate("PreviewPlayer", "FPS", nullptr));
        label_3->setText(QCoreApplication::translate("PreviewPlayer", "Zoom", nullptr));
        // Entry i of this array labels combo box item i, so the order here sets which text each
        // index shows.
        const char* views[] = {"View All", "View Src", "View Export", "View Graph", "View Src+Graph",
                               "View Export+Graph"};
        for (int i = 0; i < 6; ++i)
            comboBoxView->setItemText(i, QCoreApplication::translate("PreviewPlayer", views[i], nullptr));
        checkBoxCrop->setText(QCoreApplication::translate("PreviewPlayer", "Crop", nullptr));
        checkBoxPath->setText(QCoreApplication::translate("PreviewPlayer", "Path", nullptr));
        checkBoxMargin->setText(QCoreApplication::translate("PreviewPlayer", "Margin", nullptr));
    }

private:
    // Creates a right-aligned spin box under parent, sets its range, and appends it to row. The
    // caller then sets sizes and any other options.
    static QSpinBox* newSpinBox(QWidget* parent, QHBoxLayout* row, const char* name, int minimum, int maximum)
    {
        auto* box = new QSpinBox(parent);
        box->setObjectName(QString::fromUtf8(name));
        box->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
        box->setMinimum(minimum);
        box->setMaximum(maximum);
        row->addWidget(box);
        return box;
    }
    // Creates a resizable scroll area and a fresh contents widget, and returns the contents
    // through the contents out-parameter so the caller's field is filled.
    static QScrollArea* newScrollArea(QWidget* parent, const char* name, QWidget** contents,
                                      const char* contentsName, const QSize& contentsSize)
    {
        auto* area = new QScrollArea(parent);
        area->setObjectName(QString::fromUtf8(name));
        // With a resizable widget, the contents follow the area's size, so the geometry set below
        // is only the starting size.
        area->setWidgetResizable(true);
        *contents = new QWidget();
        (*contents)->setObjectName(QString::fromUtf8(contentsName));
        (*contents)->setGeometry(QRect(0, 0, contentsSize.width(), contentsSize.height()));
        // setWidget makes the scroll area take ownership of the parentless contents widget.
        area->setWidget(*contents);
        return area;
    }
};
