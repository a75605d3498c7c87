#pragma once
// A panel that lays out its children by alignment, in creation order: top, bottom, left and
// right children take their edge at their own height or width, and the client child fills the
// rest; hidden children take no room. The windows' regions are built this way.
#include <QWidget>

#include <vector>

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TAlignPanel : public QWidget {
public:
    explicit TAlignPanel(QWidget* Parent = nullptr);

    // Adds (or re-aligns) a child; the order of first adding is the layout order.
    void SetAlign(QWidget* Child, TAlign Align);
    TAlign AlignOf(QWidget* Child) const;
    // Lays the children out now.
    void Realign();
    // The rectangle left for the client child by the last layout.
    QRect ClientRect() const { return m_clientRect; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    struct Item {
        QWidget* widget;
        TAlign align;
    };
    std::vector<Item> m_items;
    QRect m_clientRect;
    bool m_realigning = false;
};
