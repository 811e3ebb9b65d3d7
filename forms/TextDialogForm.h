#pragma once
// The part that the information dialogs' forms share: a window whose only
// content is one text view filling it.
#include <QtCore/QCoreApplication>
#include <QtGui/QIcon>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>

// Names and sizes the dialog, lays out a View named viewName over the whole
// window and returns it; withIcon gives the window the small logo as icon.
template <class View>
View* SetUpTextDialog(QDialog* dialog, const char* name, const QSize& size, bool withIcon, const char* viewName,
                      QHBoxLayout*& layout)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QString::fromUtf8(name));
    dialog->resize(size);
    if (withIcon) {
        QIcon icon;
        icon.addFile(QString::fromUtf8(":/l/Logos/logo-small.png"), QSize(), QIcon::Normal, QIcon::Off);
        dialog->setWindowIcon(icon);
    }
    layout = new QHBoxLayout(dialog);
    layout->setObjectName(QString::fromUtf8("horizontalLayout"));
    auto* view = new View(dialog);
    view->setObjectName(QString::fromUtf8(viewName));
    layout->addWidget(view);
    return view;
}
