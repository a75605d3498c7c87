// Nothing unwired: every menu item of the real main window is bound, and every button, check box
// and control of every panel and window acts when the user uses it. A control created but never
// connected fails here, by name.
#include "MainWindowSession.h"
#include "analyzer/controls/TMMColorButton.h"
#include "analyzer/controls/TMMLEDSpin.h"
#include "analyzer/controls/TMMSpinButton.h"
#include "analyzer/controls/TRadioGroup.h"
#include "analyzer/controls/TRadioGroupBox.h"
#include "analyzer/controls/TRadioItems.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/main/TFrmMain.h"
#include "analyzer/main/TMenuTable.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QAction>
#include <QApplication>
#include <QSet>
#include <QStringList>

namespace {

class Wiring : public MainWindowFixture {};

// How many receivers a button's signals have. Qt keeps the count protected; a pointer to the
// member, named through a derived class, reads it on any object.
class TReceiverCount : public QObject {
public:
    static int Of(QAbstractButton* Button)
    {
        const auto receivers = &TReceiverCount::receivers;
        int n = 0;
        for (const char* signal : {SIGNAL(clicked(bool)), SIGNAL(toggled(bool)), SIGNAL(pressed()), SIGNAL(released())})
            n += (Button->*receivers)(signal);
        return n;
    }
};

QString NameOf(const QObject* o)
{
    QString path = o->objectName();
    for (const QObject* p = o->parent(); p; p = p->parent())
        if (!p->objectName().isEmpty()) {
            path = p->objectName() + "/" + path;
            break;
        }
    return path;
}

// Whether W is one of our controls, and then in Acts whether its handler is set.
template <class... Controls, class Set> bool HandlerSet(QWidget* W, bool* Acts, Set IsSet)
{
    return ([&] {
        auto* c = dynamic_cast<Controls*>(W);
        if (c)
            *Acts = IsSet(c);
        return c != nullptr;
    }() || ...);
}

} // namespace

TEST_F(Wiring, EveryMenuItemIsBound)
{
    MainWindowSession s(folder.path());
    QStringList unbound;
    for (auto it = s.main->Context().Menu.Actions().begin(); it != s.main->Context().Menu.Actions().end(); ++it)
        if (!it.value()->isEnabled())
            unbound << it.key();
    EXPECT_TRUE(unbound.isEmpty()) << unbound.join(", ").toStdString();
}

TEST_F(Wiring, EveryControlOfEveryPanelAndWindowActs)
{
    MainWindowSession s(folder.path());
    // Controls whose value is read when something else acts, rather than acting themselves.
    QSet<QString> readOnly = {
        "pan_octave/rg_filter",                                           // band weighting, read by each band update
        "PanData/CheckBox9", "PanData/CheckBox10", "PanData/CheckBox11", // sync boxes, read when a loop starts
        "GroupBox2/radioWindow", "GroupBox2/radioThread", "GroupBox2/radioInterrupt", // device windows: read on OK
    };
    readOnly << "PanFFreq/freq1"; // the frequency panel's frequencies, read on each refresh
    for (int i = 5; i <= 15; ++i)
        readOnly << QString("PanFFreq/MMLEDSpin%1").arg(i);
    QStringList dead;
    // Every widget of the main window and of the windows it owns.
    for (QWidget* w : s.main->findChildren<QWidget*>()) {
        const QString name = NameOf(w);
        if (w->objectName().isEmpty() || readOnly.contains(name))
            continue;
        bool acts = true;
        if (!HandlerSet<TMMLEDSpin, TMMSpinButton, TMMColorButton>(w, &acts, [](auto* c) { return bool(c->OnChange); }) &&
            !HandlerSet<TRadioGroup, TRadioGroupBox, TRadioItems>(w, &acts, [](auto* c) { return bool(c->OnClick); }))
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                acts = b->group() || TReceiverCount::Of(b) > 0; // a group's items act through the group
        if (!acts)
            dead << name;
    }
    EXPECT_TRUE(dead.isEmpty()) << dead.join("\n").toStdString();
}
