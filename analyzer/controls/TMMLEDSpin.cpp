#include "analyzer/controls/TMMLEDSpin.h"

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
