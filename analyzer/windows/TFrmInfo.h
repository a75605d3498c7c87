#pragma once
// The program information window: shown first at start, closed two seconds after the main
// window has set itself up, and shown again by "About".
#include <QWidget>

class QPushButton;

class TFrmInfo : public QWidget {
public:
    explicit TFrmInfo(QWidget* Parent = nullptr);
    QPushButton* btnClose() const { return m_close; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPushButton* m_close;
};
