#pragma once
// The lower area's panels by name, and one table of which panels each button hides and shows.
#include <QHash>
#include <QString>

class QWidget;
class TAlignPanel;

class TPanelTable {
public:
    // Root lays out the regions; Display is the region that gives up room to the lower area.
    TPanelTable(TAlignPanel* Root, QWidget* Display, QWidget* LowerArea, QWidget* ButtonBar);

    void Register(const QString& Name, QWidget* Panel);
    QWidget* Panel(const QString& Name) const { return m_panels.value(Name); }

    // Hides and shows the panels of a button ("btn_wavPlayer", ...). The display fills the client
    // area while the lower area is laid out, then keeps that size.
    void Switch(const QString& Button);
    // The panels that are centred on every resize.
    QList<QWidget*> CentredPanels() const;

private:
    TAlignPanel* m_root;
    QWidget* m_display;
    QWidget* m_lowerArea;
    QWidget* m_buttonBar;
    QHash<QString, QWidget*> m_panels;
};
