/*
 * Implements a spin box styled as an LED read-out whose valueChanged signal runs OnChange.
 * Validation and fixup are loosened so that a typed number beyond the range is kept while editing
 * and then clamped to the nearer end. A number beyond the range is not rejected digit by digit.
 */
#include "analyzer/controls/TMMLEDSpin.h"

#include <algorithm>


TMMLEDSpin::TMMLEDSpin(QWidget* Parent, const char* Name, int Min, int Max, int Start, int Increment) : QSpinBox(Parent)
{
    setObjectName(Name);
    setRange(Min, Max);
    setSingleStep(Increment);
    setValue(Start);
    setAlignment(Qt::AlignRight);
    setStyleSheet("QSpinBox { background: black; color: #00ff40; font-family: 'Liberation Mono', monospace; "
                  "font-weight: bold; }");
    connect(this, &QSpinBox::valueChanged, this, [this] {
        if (OnChange)
            OnChange(this);
    });
}

QValidator::State TMMLEDSpin::validate(QString& Text, int& Pos) const
{
    // Anything the base check accepts is returned unchanged.
    const QValidator::State state = QSpinBox::validate(Text, Pos);
    if (state != QValidator::Invalid)
        return state;
    // Digits past the range stay in the box until editing ends, when fixup brings them in.
    bool ok = false;
    // toLongLong also parses numbers beyond the int range. In a 0..999 box, typing 5000 stays
    // Intermediate, and fixup later makes it 999.
    Text.trimmed().toLongLong(&ok);
    return ok ? QValidator::Intermediate : state;
}


void TMMLEDSpin::fixup(QString& Text) const
{
    bool ok = false;
    const qlonglong v = Text.trimmed().toLongLong(&ok);
    if (ok)
        Text = QString::number(std::clamp<qlonglong>(v, minimum(), maximum()));
    else
        QSpinBox::fixup(Text);
}
