#pragma once
// The main menu: captions, shortcuts and handler names in one table (TMenuTable.cpp); each
// feature binds its handlers by name from its own file. Items nobody has bound stay disabled.
#include <QHash>
#include <QString>

#include <functional>

class QAction;
class QMenuBar;
class QObject;

class TMenuTable {
public:
    // Builds the menus of the layout table into Bar.
    explicit TMenuTable(QMenuBar* Bar);

    // Runs Handler when the item is chosen, and enables the item.
    void Bind(const QString& HandlerName, std::function<void()> Handler);
    // The item of a handler name, e.g. Action("LineIn1Click"); nullptr when there is none.
    QAction* Action(const QString& HandlerName) const { return m_actions.value(HandlerName); }
    const QHash<QString, QAction*>& Actions() const { return m_actions; }

private:
    QHash<QString, QAction*> m_actions;
};
