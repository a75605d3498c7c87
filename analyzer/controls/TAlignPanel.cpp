/*
 * Lays out the registered children in the order they were first added. Each top, bottom, left or
 * right child gets the full span of the space still left along its edge at its own height or
 * width, and that strip is then cut off. Every visible client child then gets the rectangle that
 * remains. Layout runs again on SetAlign, on a resize of the panel, and when a registered child is
 * shown or hidden, which an event filter installed on each child reports.
 */
#include "analyzer/controls/TAlignPanel.h"

#include <QEvent>

TAlignPanel::TAlignPanel(QWidget* Parent) : QWidget(Parent) {}

void TAlignPanel::SetAlign(QWidget* Child, TAlign Align)
{
    for (auto& item : m_items)
        if (item.widget == Child) {
            item.align = Align;
            Realign();
            return;
        }
    // A child of another widget is moved into this panel before it is laid out.
    if (Child->parentWidget() != this)
        Child->setParent(this);
    m_items.push_back({Child, Align});
    Child->installEventFilter(this);
    Realign();
}

TAlign TAlignPanel::AlignOf(QWidget* Child) const
{
    for (const auto& item : m_items)
        if (item.widget == Child)
            return item.align;
    // Children never added report alNone.
    return alNone;
}

void TAlignPanel::Realign()
{
    // Stops a Realign that is called while a layout is already running.
    if (m_realigning)
        return;
    m_realigning = true;
    QRect r = rect();
    for (const auto& item : m_items) {
        QWidget* w = item.widget;
        if (w->isHidden() || item.align == alNone || item.align == alClient)
            continue;
        switch (item.align) {
        case alTop:
            w->setGeometry(r.left(), r.top(), r.width(), w->height());
            r.setTop(r.top() + w->height());
            break;
        case alBottom:
            // QRect's bottom() is inclusive: in a panel 100 pixels high, bottom is 99, so a child
            // 20 pixels high is placed at y = 80.
            w->setGeometry(r.left(), r.bottom() + 1 - w->height(), r.width(), w->height());
            r.setBottom(r.bottom() - w->height());
            break;
        case alLeft:
            w->setGeometry(r.left(), r.top(), w->width(), r.height());
            r.setLeft(r.left() + w->width());
            break;
        case alRight:
            w->setGeometry(r.right() + 1 - w->width(), r.top(), w->width(), r.height());
            r.setRight(r.right() - w->width());
            break;
        default:
            break;
        }
    }
    m_clientRect = r;
    for (const auto& item : m_items)
        if (item.align == alClient && !item.widget->isHidden())
            item.widget->setGeometry(r);
    m_realigning = false;
}

void TAlignPanel::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    Realign();
}

bool TAlignPanel::eventFilter(QObject* watched, QEvent* e)
{
    // Showing or hiding an aligned child gives its room back or takes it.
    if (e->type() == QEvent::Show || e->type() == QEvent::Hide)
        for (const auto& item : m_items)
            if (item.widget == watched) {
                Realign();
                break;
            }
    return QWidget::eventFilter(watched, e);
}
