#pragma once
// A pair of up and down arrows that steps a value within its range; the value itself is shown by
// a label beside it. Setting the value from code clamps it and runs OnChange when it changes.
#include <QWidget>

#include <functional>

class TMMSpinButton : public QWidget {
public:
    TMMSpinButton(QWidget* Parent, const char* Name, int Min, int Max, int Start);

    int Value() const { return m_value; }
    void SetValue(int Value);
    int MinValue() const { return m_min; }
    int MaxValue() const { return m_max; }
    void Up() { SetValue(m_value + Increment); }
    void Down() { SetValue(m_value - Increment); }
    int Increment = 1;

    std::function<void(TMMSpinButton*)> OnChange;

private:
    int m_min, m_max, m_value;
};
