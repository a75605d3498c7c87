#pragma once
// A panel framed by a bevel; child widgets in its layout get the area inside the bevel.
#include "framework/MMBevel.h"

#include <QWidget>

class TMMCustomPanel : public QWidget {
public:
    explicit TMMCustomPanel(QWidget* Parent = nullptr);

    TMMBevel& Bevel() { return m_bevel; }
    const TMMBevel& Bevel() const { return m_bevel; }
    void SetBevel(const TMMBevel& Value) { m_bevel.Assign(Value); }

    QColor Color() const { return m_color; }
    void SetColor(const QColor& Value);

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    void BevelChanged();

    TMMBevel m_bevel;
    QColor m_color;
};
