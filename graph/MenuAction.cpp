/*
 * Adds a menu entry whose action is parented to the menu and connected by string-based connect to
 * a slot of the receiver.
 */
#include "graph/MenuAction.h"

#include <QAction>
#include <QMenu>

QAction* MenuActions::AddMenuAction(const QString& text, const char* slot) const
{
    auto* action = new QAction(text, menu);
    QObject::connect(action, SIGNAL(triggered()), receiver, slot);
    menu->addAction(action);
    return action;
}
