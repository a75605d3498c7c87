#pragma once
// An LED spin editor: green digits on black with up and down arrows. Setting the value from code
// clamps it into the range and, when it changes, runs OnChange, so loading settings applies them.
// A number typed beyond the range is taken as its nearest end, not cut to fewer digits.
#include <QSpinBox>

#include <functional>

class TMMLEDSpin : public QSpinBox {
public:
    TMMLEDSpin(QWidget* Parent, const char* Name, int Min, int Max, int Start, int Increment = 1);

    int Value() const { return value(); }
    void SetValue(int Value) { setValue(Value); }
    int MinValue() const { return minimum(); }
    int MaxValue() const { return maximum(); }

    std::function<void(TMMLEDSpin*)> OnChange;

protected:
    QValidator::State validate(QString& Text, int& Pos) const override;
    void fixup(QString& Text) const override;
};
