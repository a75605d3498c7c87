#pragma once
// A titled group of radio buttons with an item index, as the settings windows use it. Setting the
// index from code runs OnClick when it changes, so loading settings applies them; -1 selects none.
#include <QGroupBox>
#include <QStringList>

#include <functional>
#include <vector>

class QButtonGroup;
class QRadioButton;

class TRadioGroupBox : public QGroupBox {
public:
    TRadioGroupBox(QWidget* Parent, const char* Name, const QString& Caption, const QStringList& Items, int Start,
                   int Columns = 1);

    int ItemIndex() const { return m_index; }
    // Out of range selects none (and runs OnClick if that is a change).
    void SetItemIndex(int Index);
    int Count() const { return int(m_buttons.size()); }
    QRadioButton* Item(int Index) const { return m_buttons[Index]; }

    std::function<void(TRadioGroupBox*)> OnClick;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Place();

    std::vector<QRadioButton*> m_buttons;
    QButtonGroup* m_group;
    int m_index = -1;
    int m_columns;
};
