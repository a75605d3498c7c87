/*
 * Builds two arrow buttons stacked to fill the widget. Each has auto-repeat, so holding an arrow
 * keeps calling Up or Down. These step by Increment through SetValue, which clamps to the range
 * and runs OnChange only when the value changes. The start value is clamped without running
 * OnChange.
 */
#include "analyzer/controls/TMMSpinButton.h"

#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

TMMSpinButton::TMMSpinButton(QWidget* Parent, const char* Name, int Min, int Max, int Start)
    : QWidget(Parent), m_min(Min), m_max(Max), m_value(std::clamp(Start, Min, Max))
{
    setObjectName(Name);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    auto* up = new QToolButton(this);
    up->setObjectName(QString::fromUtf8(Name) + "_up");
    up->setArrowType(Qt::UpArrow);
    auto* down = new QToolButton(this);
    down->setObjectName(QString::fromUtf8(Name) + "_down");
    down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up, down}) {
        b->setAutoRepeat(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        box->addWidget(b);
    }
    connect(up, &QToolButton::clicked, this, [this] { Up(); });
    connect(down, &QToolButton::clicked, this, [this] { Down(); });
    resize(17, 26);
}

void TMMSpinButton::SetValue(int Value)
{
    // At the maximum, Up clamps back to the same value, so OnChange does not run.
    Value = std::clamp(Value, m_min, m_max);
    if (Value == m_value)
        return;
    m_value = Value;
    if (OnChange)
        OnChange(this);
}
