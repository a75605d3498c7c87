/*
 * Builds a fixed-size window with two single-line fields and a multi-line memo, each beside a
 * caption, plus an Okay button that only closes it. The widgets are public so other code reads
 * their texts when it writes a report header.
 */
#include "analyzer/windows/TfReport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

TfReport::TfReport(QWidget* Parent) : QWidget(Parent, Qt::Window)
{
    setObjectName("fReport");
    setWindowTitle("Report Information");
    setFixedSize(330, 260);
    QFont f("Arial");
    f.setPixelSize(12);
    setFont(f);

    auto label = [this](const char* text, int top) {
        auto* l = new QLabel(text, this);
        l->setGeometry(12, top, 60, 21);
    };
    label("Location", 12);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setGeometry(76, 12, 242, 23);
    label("Person", 42);
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName("Edit2");
    Edit2->setGeometry(76, 42, 242, 23);
    label("Memo", 72);
    memo_memo = new QPlainTextEdit(this);
    memo_memo->setObjectName("memo_memo");
    memo_memo->setGeometry(76, 72, 242, 140);
    Button1 = new QPushButton("Okay", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(243, 222, 75, 27);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

// Closing only hides the window, so the fields keep their text for the next header.
void TfReport::Button1Click()
{
    close();
}
