/*
 * A frameless, always-on-top tool window of fixed size 525 by 290, painted entirely in paintEvent.
 * It shows a grey background with an outline, a decorative spectrum of bars, the program name, the
 * version and a short description. Its only child is the close button, which closes the widget. It
 * is centred on the primary screen's available area once, when it is constructed.
 */
#include "analyzer/windows/TFrmInfo.h"

#include "SonalyxVersion.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>

#include <cmath>

TFrmInfo::TFrmInfo(QWidget* Parent) : QWidget(Parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool)
{
    setObjectName("FrmInfo");
    setFixedSize(525, 290);
    m_close = new QPushButton(">> Close <<", this);
    // Placed 130 from the right and 40 from the bottom, which puts it at x 395, y 250.
    m_close->setGeometry(525 - 130, 290 - 40, 110, 25);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect g = s->availableGeometry();
        // Subtracting its own centre from the screen's centre gives the top-left corner that
        // centres the window.
        move(g.center() - rect().center());
    }
}

void TFrmInfo::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0xC0, 0xC0, 0xC0));
    p.setPen(QColor(0x40, 0x40, 0x40));
    // Pulled in by one pixel so that the outline's right and bottom edges stay inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));

    // The picture: a small spectrum of bars over a black screen.
    const QRect screen(20, 20, 220, 250);
    p.fillRect(screen, Qt::black);
    const int bars = 22;
    for (int i = 0; i < bars; ++i) {
        // Bar 0 gets 0.55. For bar 10, sin(4.5) is about -0.977 and exp(-1/3) about 0.717, so the
        // shape is 0.55 - 0.280 - 0.12, about 0.15.
        const double shape = 0.55 + 0.4 * std::sin(i * 0.45) * std::exp(-i / 30.0) - i * 0.012;
        // The floor of 0.08 keeps every bar visible; a shape of 0.15 gives 250 * 0.85 * 0.15,
        // about 31 pixels.
        const int h = static_cast<int>(screen.height() * 0.85 * std::max(0.08, shape));
        // A 9-pixel pitch with 7-pixel bars: all 22 bars span 6 + 21 * 9 + 7 = 202 pixels, inside
        // the 220-pixel screen.
        const QRect bar(screen.left() + 6 + i * 9, screen.bottom() - 6 - h, 7, h);
        // The gradient runs from the bar's bottom, green, to its top, red.
        QLinearGradient g(bar.bottomLeft(), bar.topLeft());
        g.setColorAt(0.0, QColor(0, 200, 0));
        g.setColorAt(0.6, QColor(230, 230, 0));
        g.setColorAt(1.0, QColor(230, 40, 0));
        p.fillRect(bar, g);
    }

    p.setPen(Qt::black);
    QFont title("Arial", 28, QFont::Bold);
    p.setFont(title);
    p.drawText(QRect(260, 40, 250, 50), Qt::AlignLeft | Qt::AlignVCenter, "Sonalyx");
    QFont body("Arial", 10);
    p.setFont(body);
    // The literal is joined with SONALYX_VERSION at compile time, which needs that macro to be a
    // string literal.
    p.drawText(QRect(262, 95, 250, 20), Qt::AlignLeft, "Version " SONALYX_VERSION);
    p.drawText(QRect(262, 125, 250, 80), Qt::AlignLeft | Qt::TextWordWrap,
               "Real-time audio spectrum analyzer\nwith level meters, peak detectors,\nfile scans and test tones.");
}
