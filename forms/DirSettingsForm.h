/*
 * One form class builds the quick-access directory dialog. setupUi stacks a help text, a
 * one-column tree of directories and an OK/Cancel box in a vertical layout, then calls
 * retranslateUi to fill in the texts. Only after that does it wire the buttons and any slots named
 * after the children. The tree's right-click menu is left to the dialog through
 * customContextMenuRequested.
 */
#pragma once
// Form of the quick-access directory dialog: an explaining text above the
// editable list of directories, OK and Cancel below.
#include <QtCore/QCoreApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

class Ui_DirSettings {
public:
    QVBoxLayout* verticalLayout = nullptr;
    QTextBrowser* textBrowser = nullptr;
    QTreeWidget* treeWidget = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

    void setupUi(QDialog* DirSettings)
    {
        // A dialog that already has an object name keeps it.
        if (DirSettings->objectName().isEmpty())
            DirSettings->setObjectName(QString::fromUtf8("DirSettings"));
        DirSettings->resize(580, 566);
        verticalLayout = new QVBoxLayout(DirSettings);
        verticalLayout->setObjectName(QString::fromUtf8("verticalLayout"));

        textBrowser = new QTextBrowser(DirSettings);
        textBrowser->setObjectName(QString::fromUtf8("textBrowser"));
        // 16777215 is Qt's largest widget size, so only the height is capped, at 140 pixels, and
        // the tree below gets the rest.
        textBrowser->setMaximumSize(QSize(16777215, 140));
        verticalLayout->addWidget(textBrowser);

        treeWidget = new QTreeWidget(DirSettings);
        treeWidget->setObjectName(QString::fromUtf8("treeWidget"));
        treeWidget->setColumnCount(1);
        // No built-in menu: a right click emits customContextMenuRequested. Adding and removing
        // folders works only where the dialog handles that signal.
        treeWidget->setContextMenuPolicy(Qt::CustomContextMenu);
        verticalLayout->addWidget(treeWidget);

        buttonBox = new QDialogButtonBox(DirSettings);
        buttonBox->setObjectName(QString::fromUtf8("buttonBox"));
        buttonBox->setOrientation(Qt::Horizontal);
        buttonBox->setStandardButtons(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
        verticalLayout->addWidget(buttonBox);

        retranslateUi(DirSettings);
        // String-based connections are checked only at run time, so a misspelt signature gives a
        // warning, not a build error.
        QObject::connect(buttonBox, SIGNAL(accepted()), DirSettings, SLOT(accept()));
        QObject::connect(buttonBox, SIGNAL(rejected()), DirSettings, SLOT(reject()));
        // Must come last, once every child has its object name, because it links slots such as
        // on_treeWidget_customContextMenuRequested to the children by those names.
        QMetaObject::connectSlotsByName(DirSettings);
    }

    void retranslateUi(QDialog* DirSettings)
    {
        DirSettings->setWindowTitle(QCoreApplication::translate("DirSettings", "Quick access directories", nullptr));
        // The whole help page is one translatable string, the three # tokens it shows the user
        // included.
        textBrowser->setHtml(QCoreApplication::translate("DirSettings",
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
            "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
            "p, li { white-space: pre-wrap; }\n"
            "</style></head><body style=\" font-family:'Noto Sans'; font-size:10pt; font-weight:400; font-style:normal;\">\n"
            "<p style=\" margin-top:0px; margin-bottom:0px;\"><span style=\" font-size:12pt;\">Quick Access Directories:</span></p>\n"
            "<p style=\" margin-top:0px; margin-bottom:0px;\">This folders will show up on the left side in all file choosing windows.</p>\n"
            "<p style=\" margin-top:0px; margin-bottom:0px;\">With a right mouse click you can add and remove folders. </p>\n"
            "<p style=\" margin-top:0px; margin-bottom:0px;\"><span style=\" font-size:11pt; font-style:italic;\">#ProjectFilesDir</span>  will be replaced with the current project folder.</p>\n"
            "<p style=\" margin-top:0px; margin-bottom:0px;\"><span style=\" font-size:11pt; font-style:italic;\">#SrcVideoFileDir </span> will be replaced with the current source video folder.</p>\n"
            "<p style=\" margin-top:0px; margin-bottom:0px;\"><span style=\" font-size:11pt; font-style:italic;\">#ExportVideoFileDir </span> will be replaced with the current export video folder.</p></body></html>",
            nullptr));
        // The header text is set here rather than in setupUi, so a second call of retranslateUi
        // updates it as well.
        QTreeWidgetItem* header = treeWidget->headerItem();
        header->setText(0, QCoreApplication::translate("DirSettings", "Directories", nullptr));
    }
};
