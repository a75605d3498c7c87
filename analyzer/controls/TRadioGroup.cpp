/*
 * Builds radio buttons in a grid filled column by column and joins them in an exclusive button
 * group whose ids are the item indices. A click goes through SetItemIndex, which updates the index
 * and runs OnClick only when the index changes. SelectQuietly changes the selection without
 * running OnClick. The group starts with nothing selected.
 */
#include "analyzer/controls/TRadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

TRadioGroup::TRadioGroup(QWidget* Parent, const char* Name, const QString& Caption, const QStringList& Items, int Columns)
    : QGroupBox(Caption, Parent), m_group(new QButtonGroup(this))
{
    setObjectName(Name);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(Caption.isEmpty() ? 4 : 6, 2, 2, 2);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(0);
    // Rows = ceil(items / columns): 5 items in 2 columns give 3 rows, and item 4 goes to row 1 of
    // column 1.
    const int rows = (static_cast<int>(Items.size()) + Columns - 1) / std::max(Columns, 1);
    for (int i = 0; i < Items.size(); ++i) {
        auto* b = new QRadioButton(Items[i], this);
        b->setObjectName(QString::fromUtf8(Name) + "_" + QString::number(i));
        // The buttons are reached by Tab only, so a mouse click does not give them focus.
        b->setFocusPolicy(Qt::TabFocus);
        m_group->addButton(b, i);
        grid->addWidget(b, i % rows, i / rows);
        m_buttons.push_back(b);
    }
    // Disabled items stay readable on the silver panels.
    QPalette pal = palette();
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    setPalette(pal);
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) { SetItemIndex(id); });
}

void TRadioGroup::SelectQuietly(int Value)
{
    // Values outside -1..Count()-1 are ignored.
    if (Value < -1 || Value >= Count())
        return;
    m_index = Value;
    if (Value < 0) {
        // An exclusive group does not let every button be unchecked, so exclusivity is switched
        // off while they are cleared.
        m_group->setExclusive(false);
        for (QRadioButton* b : m_buttons)
            b->setChecked(false);
        m_group->setExclusive(true);
    } else {
        m_buttons[Value]->setChecked(true);
    }
}

void TRadioGroup::SetItemIndex(int Value)
{
    if (Value < -1 || Value >= Count() || Value == m_index) {
        // A click on the selected item still re-checks it, without a change.
        if (Value == m_index && Value >= 0)
            m_buttons[Value]->setChecked(true);
        return;
    }
    // The index is stored before OnClick runs, so the callback reads the new value.
    SelectQuietly(Value);
    if (OnClick)
        OnClick(this);
}
