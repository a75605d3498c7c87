#pragma once
// The slot window: which saved-spectrum file each of the four freeze slots names. Picking a file
// only assigns it; nothing is loaded.
#include <QWidget>

class QPushButton;
class TLEDLabel;
struct TAnalyzerContext;

class TFrmSavBin : public QWidget {
public:
    TFrmSavBin(TAnalyzerContext& Context, QWidget* Parent);

    // The "Load" buttons of rows 1..4.
    void SpeedButton7Click() { LoadRow(0); }
    void SpeedButton9Click() { LoadRow(1); }
    void SpeedButton11Click() { LoadRow(2); }
    void SpeedButton13Click() { LoadRow(3); }

    TLEDLabel* Led(int Row) const { return m_led[Row]; }
    QPushButton* LoadButton(int Row) const { return m_load[Row]; }
    // The LED texts from the slots (after a store or a settings load changed them).
    void ShowSlots();

    // What an LED shows for a slot file: its upper-case name without folder.
    static QString SlotText(const QString& FileName);

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void LoadRow(int Row);

    TAnalyzerContext& m_ctx;
    TLEDLabel* m_led[4];
    QPushButton* m_load[4];
};
