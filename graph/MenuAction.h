#pragma once
// Entries of the context menus that lists build on each request: the ignore
// lists, the manual path list and the quick-access directory dialog.
#include <QString>

class QAction;
class QMenu;
class QObject;

// One menu under construction: its actions are children of the menu, so they
// go with it, and call slots of receiver.
struct MenuActions {
    QObject* receiver;
    QMenu* menu;

    // Adds an entry whose triggered() calls slot, a Qt slot signature as
    // SLOT() writes it (such as SLOT(Add())).
    QAction* AddMenuAction(const QString& text, const char* slot) const;
};
