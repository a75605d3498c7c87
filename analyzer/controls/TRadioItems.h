#pragma once
// A framed group of radio items with one selected index. Choosing another item, by a click or
// from code, runs OnClick, as the group's click handler does.
#include <QGroupBox>
#include <QStringList>

#include <functional>

class QButtonGroup;
class QRadioButton;

class TRadioItems : public QGroupBox {
public:
    TRadioItems(QWidget* Parent, const char* Name, const QString& Caption, const QStringList& Items, int Start);
    int ItemIndex() const { return m_index; }
    // -1 clears the selection. Runs OnClick when the index changes.
    void SetItemIndex(int Index);
    QRadioButton* Item(int Index) const;
    int Count() const;
    std::function<void(TRadioItems*)> OnClick;

private:
    QButtonGroup* m_group;
    int m_index;
};
