/*
 * Builds the log panel on a container widget supplied by the caller, as one vertical stack: a
 * small top spacer, the read-only text view, the label, a row of five check boxes and a row of
 * three buttons. The private helpers create each check box or button with its object name and
 * append it to horizontalLayout_3 or horizontalLayout. Because of that, setupUi creates each row
 * layout before the helper calls that fill it, and it adds the row to the stack only afterwards.
 * retranslateUi assigns every visible text and therefore needs setupUi to have run first.
 */
#pragma once
// Form of the log: a text view, the "Last Action:" label, the level switches
// and the button row, set up on a container widget supplied by the caller.
#include <QtCore/QCoreApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

// All pointers are null until setupUi fills them; the widgets are parented to the container passed
// in, so they live as long as it does.
class Ui_Log {
public:
    QVBoxLayout* verticalLayout = nullptr;
    // A 20 by 10 spacer above the text view; its Preferred vertical policy lets it grow or shrink
    // with the panel.
    QSpacerItem* verticalSpacer = nullptr;
    QPlainTextEdit* plainTextEdit = nullptr;
    QLabel* labelLog = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QCheckBox* checkBoxInit = nullptr;
    QCheckBox* checkBoxRunning = nullptr;
    QCheckBox* checkBoxWarnings = nullptr;
    QCheckBox* checkBoxErrors = nullptr;
    QCheckBox* checkBoxDebug = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QPushButton* pushButtonClear = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;
    QPushButton* pushButtonLoad = nullptr;
    QSpacerItem* horizontalSpacer_2 = nullptr;
    QPushButton* pushButtonSave = nullptr;

    void setupUi(QWidget* Log)
    {
        // A name the caller already gave the container is kept; only an unnamed container becomes
        // "Log".
        if (Log->objectName().isEmpty())
            Log->setObjectName(QString::fromUtf8("Log"));
        Log->resize(414, 459);  // inside the main window the container's layout decides
        verticalLayout = new QVBoxLayout(Log);
        verticalLayout->setObjectName(QString::fromUtf8("verticalLayout"));
        // Minimum horizontally keeps this spacer from asking for width, so only its 10 px height
        // matters.
        verticalSpacer = new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Preferred);
        verticalLayout->addItem(verticalSpacer);

        plainTextEdit = new QPlainTextEdit(Log);
        plainTextEdit->setObjectName(QString::fromUtf8("plainTextEdit"));
        plainTextEdit->setEnabled(true);
        // Expanding width and MinimumExpanding height make the text view take the panel's spare
        // room, so it grows with the window while the label and rows keep their size.
        plainTextEdit->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding));
        // The user can select and copy log lines but not edit them.
        plainTextEdit->setReadOnly(true);
        verticalLayout->addWidget(plainTextEdit);

        labelLog = new QLabel(Log);
        labelLog->setObjectName(QString::fromUtf8("labelLog"));
        // Text containing "<" or "&" is shown literally instead of being read as rich text.
        labelLog->setTextFormat(Qt::PlainText);
        // The width of its text never widens the column.
        labelLog->setSizePolicy(QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred));
        verticalLayout->addWidget(labelLog);

        // Created without a parent and reparented when added to verticalLayout below; it must
        // exist before the newCheckBox calls, which append to it.
        horizontalLayout_3 = new QHBoxLayout();
        horizontalLayout_3->setObjectName(QString::fromUtf8("horizontalLayout_3"));
        int left, top, right, bottom;
        // Keeps the style's left, right and bottom margins and changes only the top margin to 8
        // px, which separates the check boxes from the label above.
        horizontalLayout_3->getContentsMargins(&left, &top, &right, &bottom);
        horizontalLayout_3->setContentsMargins(left, 8, right, bottom);
        // The order of these calls is the left-to-right order of the boxes in the row.
        checkBoxInit = newCheckBox(Log, "checkBoxInit");
        checkBoxRunning = newCheckBox(Log, "checkBoxRunning");
        checkBoxWarnings = newCheckBox(Log, "checkBoxWarnings");
        checkBoxErrors = newCheckBox(Log, "checkBoxErrors");
        checkBoxDebug = newCheckBox(Log, "checkBoxDebug");
        verticalLayout->addLayout(horizontalLayout_3);

        // Must exist before the first newButton call, which appends to this layout.
        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName(QString::fromUtf8("horizontalLayout"));
        pushButtonClear = newButton(Log, "pushButtonClear");
        // Two expanding spacers share the spare width, pushing Clear to the left edge, Save to the
        // right edge and leaving Load between them.
        horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
        horizontalLayout->addItem(horizontalSpacer);
        pushButtonLoad = newButton(Log, "pushButtonLoad");
        horizontalSpacer_2 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
        horizontalLayout->addItem(horizontalSpacer_2);
        pushButtonSave = newButton(Log, "pushButtonSave");
        verticalLayout->addLayout(horizontalLayout);

        // Runs after every label, check box and button exists, because it dereferences them all.
        retranslateUi(Log);
    }

    // All strings use the translation context "Log"; calling this again refreshes them after a
    // language change.
    void retranslateUi(QWidget* Log)
    {
        Log->setWindowTitle(QCoreApplication::translate("Log", "Logging Window", nullptr));
        labelLog->setText(QCoreApplication::translate("Log", "Last Action:", nullptr));
        checkBoxInit->setText(QCoreApplication::translate("Log", "Init", nullptr));
        checkBoxRunning->setText(QCoreApplication::translate("Log", "Running", nullptr));
        checkBoxWarnings->setText(QCoreApplication::translate("Log", "Warnings", nullptr));
        checkBoxErrors->setText(QCoreApplication::translate("Log", "Errors", nullptr));
        checkBoxDebug->setText(QCoreApplication::translate("Log", "Debug", nullptr));
        pushButtonClear->setText(QCoreApplication::translate("Log", "Clear", nullptr));
        pushButtonLoad->setText(QCoreApplication::translate("Log", "Load", nullptr));
        pushButtonSave->setText(QCoreApplication::translate("Log", "Save", nullptr));
    }

private:
    // Appends to horizontalLayout_3, so it is valid only while that layout exists; setupUi calls
    // it only after creating the layout.
    QCheckBox* newCheckBox(QWidget* parent, const char* name)
    {
        auto* box = new QCheckBox(parent);
        box->setObjectName(QString::fromUtf8(name));
        horizontalLayout_3->addWidget(box);
        return box;
    }
    // The 100 by 30 minimum keeps all three buttons at least the same size whatever their text;
    // appends to horizontalLayout.
    QPushButton* newButton(QWidget* parent, const char* name)
    {
        auto* button = new QPushButton(parent);
        button->setObjectName(QString::fromUtf8(name));
        button->setMinimumSize(QSize(100, 30));
        horizontalLayout->addWidget(button);
        return button;
    }
};
