#pragma once
// A framed group of radio buttons with one selected item. Setting the item from code runs OnClick
// when it changes, as a user's click does, so loading settings applies them.
#include <QGroupBox>
#include <QStringList>

#include <functional>
#include <vector>

class QButtonGroup;
class QRadioButton;

class TRadioGroup : public QGroupBox {
public:
    TRadioGroup(QWidget* Parent, const char* Name, const QString& Caption, const QStringList& Items, int Columns = 1);

    int ItemIndex() const { return m_index; }
    // -1 selects nothing; values beyond the items are ignored.
    void SetItemIndex(int Value);
    // Selects without running OnClick.
    void SelectQuietly(int Value);
    int Count() const { return static_cast<int>(m_buttons.size()); }
    QRadioButton* Button(int Index) const { return m_buttons.at(Index); }

    std::function<void(TRadioGroup*)> OnClick;

private:
    QButtonGroup* m_group;
    std::vector<QRadioButton*> m_buttons;
    int m_index = -1;
};
