/*
 * Builds the silver lower-area panels. The feature panel constructor and MakeSubPanel both name
 * the widget, place it, paint it grey and register it under that name in the context's panel
 * table. A feature panel starts hidden at 17,4 in the lower area; a sub-panel goes where the
 * caller asks and stays visible.
 */
#include "analyzer/panels/TFeaturePanel.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/main/TPanelTable.h"

namespace {

void Paint(QWidget* w)
{
    // Without auto-fill the palette's Window colour is not painted behind the children.
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    w->setPalette(pal);
}

} // namespace

TFeaturePanel::TFeaturePanel(TAnalyzerContext& Context, QWidget* LowerArea, const char* Name, int Width, int Height)
    : QWidget(LowerArea), m_ctx(Context)
{
    setObjectName(Name);
    setGeometry(17, 4, Width, Height);
    Paint(this);
    hide();
    Context.Panels.Register(QString::fromLatin1(Name), this);
}

QWidget* MakeSubPanel(TAnalyzerContext& Context, QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height)
{
    auto* p = new QWidget(Parent);
    p->setObjectName(Name);
    p->setGeometry(Left, Top, Width, Height);
    Paint(p);
    Context.Panels.Register(QString::fromLatin1(Name), p);
    return p;
}
