/*
 * Builds a framed column of radio buttons, each added to one exclusive button group with its
 * position as id, and keeps the chosen position in m_index. User clicks and calls from code both
 * go through SetItemIndex, which updates the buttons and then calls OnClick.
 */
#include "analyzer/controls/TRadioItems.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

TRadioItems::TRadioItems(QWidget* Parent, const char* Name, const QString& Caption, const QStringList& Items, int Start)
    : QGroupBox(Caption, Parent), m_group(new QButtonGroup(this)), m_index(Start)
{
    setObjectName(Name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 2, 4, 2);
    layout->setSpacing(0);
    for (int i = 0; i < Items.size(); ++i) {
        auto* b = new QRadioButton(Items[i], this);
        b->setObjectName(QString("%1_%2").arg(Name).arg(i));
        // The id is the item's position, so Item(Index) and the idClicked handler use the same
        // numbers as the Items list.
        m_group->addButton(b, i);
        layout->addWidget(b);
        if (i == Start)
            b->setChecked(true);
    }
    // A click has already checked its button, so SetItemIndex only records the index and runs
    // OnClick; it returns early when the clicked item was already the chosen one.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) { SetItemIndex(id); });
}

QRadioButton* TRadioItems::Item(int Index) const
{
    return qobject_cast<QRadioButton*>(m_group->button(Index));
}

int TRadioItems::Count() const
{
    return static_cast<int>(m_group->buttons().size());
}

void TRadioItems::SetItemIndex(int Index)
{
    // Indices below -1 or at or past Count are ignored, and so is the current index, so OnClick
    // runs only on a real change.
    if (Index < -1 || Index >= Count() || Index == m_index)
        return;
    m_index = Index;
    if (Index < 0) {
        // An exclusive group will not let its checked button be unchecked, so exclusivity is
        // lifted while every button is cleared and then restored.
        m_group->setExclusive(false);
        for (auto* b : m_group->buttons())
            b->setChecked(false);
        m_group->setExclusive(true);
    } else {
        Item(Index)->setChecked(true);
    }
    if (OnClick)
        OnClick(this);
}
