#pragma once
// Driving pop-ups in widget tests: a popup menu or a modal dialog runs its own
// event loop, so the test answers it from a timer that waits for it to show.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenu>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

#include "tests/support/Waits.h"

namespace apptest {

// Polls every 5 ms (for at most waits::kPromptMs) for a widget that find() returns, then
// hands it to answer().  The answer runs inside the widget's own event loop.
template <class W>
void WhenShown(std::function<W*()> find, std::function<void(W*)> answer)
{
    auto* timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [=] {
        if (W* w = find()) {
            timer->stop();
            timer->deleteLater();
            answer(w);
        } else if (clock->elapsed() > waits::kPromptMs) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "the expected pop-up never showed";
        }
    });
    timer->start(5);
}

// Answers the next directory chooser: picks folder, or cancels when it is "".
inline void AnswerDirectoryChooser(const QString& folder, QString* title = nullptr)
{
    WhenShown<QFileDialog>([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
                           [=](QFileDialog* d) {
                               if (title)
                                   *title = d->windowTitle();
                               if (folder.isEmpty()) {
                                   d->reject();
                               } else {
                                   d->setDirectory(folder);
                                   d->selectFile(folder);
                                   static_cast<QDialog*>(d)->accept();  // as the Choose button does
                               }
                           });
}

// Right-clicks widget's viewport at pos and returns the texts of the context
// menu's entries; when pick is not empty, the entry of that text is chosen as
// a user would (highlighted, then Return), otherwise the menu is closed.
inline QStringList RunContextMenu(QWidget* viewport, const QPoint& pos, const QString& pick = QString())
{
    QStringList texts;
    bool shown = false;
    WhenShown<QMenu>([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
                     [&](QMenu* menu) {
                         shown = true;
                         QAction* chosen = nullptr;
                         for (QAction* a : menu->actions()) {
                             texts << a->text();
                             if (!pick.isEmpty() && a->text() == pick && !chosen)
                                 chosen = a;
                         }
                         if (chosen) {
                             menu->setActiveAction(chosen);
                             QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                             QApplication::sendEvent(menu, &key);
                         } else {
                             EXPECT_TRUE(pick.isEmpty()) << "no entry " << pick.toStdString();
                             menu->close();
                         }
                     });
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
    QApplication::sendEvent(viewport, &event);
    EXPECT_TRUE(shown) << "no context menu";
    return texts;
}

// A home folder of the test's own for as long as the object lives.
struct ScratchHome {
    QTemporaryDir dir;
    QByteArray saved = qgetenv("HOME");
    ScratchHome() { qputenv("HOME", dir.path().toUtf8()); }
    ~ScratchHome() { qputenv("HOME", saved); }
    QString Path(const QString& name) const { return dir.filePath(name); }
};

}  // namespace apptest
