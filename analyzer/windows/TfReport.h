#pragma once
// "Report Information": the location, person and memo that head an LEQ(m) report.
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TfReport : public QWidget {
public:
    explicit TfReport(QWidget* Parent = nullptr);

    QLineEdit* Edit1 = nullptr; // location
    QLineEdit* Edit2 = nullptr; // person
    QPlainTextEdit* memo_memo = nullptr;
    QPushButton* Button1 = nullptr;

    void Button1Click();
};
