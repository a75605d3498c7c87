#include "analyzer/controls/TRadioGroupBox.h"

#include <QButtonGroup>
#include <QRadioButton>

#include <algorithm>

TRadioGroupBox::TRadioGroupBox(QWidget* Parent, const char* Name, const QString& Caption, const QStringList& Items,
                               int Start, int Columns)
    : QGroupBox(Caption, Parent), m_group(new QButtonGroup(this)), m_columns(std::max(1, Columns))
{
    setObjectName(Name);
    for (int i = 0; i < Items.size(); ++i) {
        auto* b = new QRadioButton(Items[i], this);
        b->setObjectName(QString("%1_%2").arg(QString::fromLatin1(Name)).arg(i));
        m_group->addButton(b, i);
        m_buttons.push_back(b);
    }
    m_group->setExclusive(true);
    // Runs before OnClick can be assigned, so the start index fires no callback.
    SetItemIndex(Start);
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) { SetItemIndex(id); });
    Place();
}

void TRadioGroupBox::SetItemIndex(int Index)
{
    // An index out of range clears the selection, where TRadioGroup would ignore it.
    if (Index < 0 || Index >= Count())
        Index = -1;
    if (Index == m_index) {
        // A click on the selected item changes nothing; keep the buttons showing it.
        if (Index >= 0)
            m_buttons[Index]->setChecked(true);
        return;
    }
    m_index = Index;
    if (Index >= 0) {
        m_buttons[Index]->setChecked(true);
    } else {
        // Exclusivity is off briefly so that every button can be unchecked.
        m_group->setExclusive(false);
        for (QRadioButton* b : m_buttons)
            b->setChecked(false);
        m_group->setExclusive(true);
    }
    if (OnClick)
        OnClick(this);
}

void TRadioGroupBox::resizeEvent(QResizeEvent* e)
{
    QGroupBox::resizeEvent(e);
    Place();
}

void TRadioGroupBox::Place()
{
    if (m_buttons.empty())
        return;
    // For example, 6 items in 2 columns, at 216 by 100 pixels: rows = 3, w = 100, h = 24. Item 4
    // goes to x = 108, y = 44, at 96 by 22.
    const int rows = (Count() + m_columns - 1) / m_columns;
    // Leaves the top 20 pixels for the caption.
    const int top = 20;
    const int w = (width() - 16) / m_columns;
    // Rows are at least 18 pixels apart, and each button is at most 22 pixels tall.
    const int h = std::max(18, (height() - top - 6) / rows);
    for (int i = 0; i < Count(); ++i)
        m_buttons[i]->setGeometry(8 + (i / rows) * w, top + (i % rows) * h, w - 4, std::min(h, 22));
}
