// Which device really runs: the system default standing for a built-in device says so, in the
// device windows and beside the main window's buttons.
#include "MainWindowSession.h"
#include "analyzer/main/TDeviceWindows.h"
#include "analyzer/main/TFrmMain.h"
#include "analyzer/windows/TfDrvIn.h"
#include "analyzer/windows/TfDrvOut.h"
#include "devices/MMWaveIn.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <vector>

namespace {

// Suffix added when the system default has no card behind it and stands for a built-in device, so
// the text says which device really runs.
const QString NoCard = QString::fromUtf8(" \u2014 no sound card found");

} // namespace

TEST(DeviceWords, TheRunningDeviceOfEachChoice)
{
    const std::vector<QString> withCard = {"HDA Intel PCH: ALC892 Analog", "USB Audio", "Test signal (built-in)",
                                           "Software loopback (built-in)"};
    const std::vector<QString> withoutCard = {"Test signal (built-in)", "Software loopback (built-in)"};
    const std::vector<QString> withServer = {"PipeWire (shared)", "HDA Intel PCH: ALC892 Analog (hw:0,0)",
                                             "Test signal (built-in)"};
    // Builds a name lookup over one list: -1 gives "System default" (or an empty string for an
    // empty list), ids in range give their entry, and any other id gives an empty string.
    auto names = [](const std::vector<QString>& list) {
        return [&list](int id) {
            if (id == -1)
                return list.empty() ? QString() : QString("System default");
            return id >= 0 && id < int(list.size()) ? list[id] : QString();
        };
    };
    struct Case {
        const std::vector<QString>* list;
        int id;
        QString expected;
    };
    const std::vector<QString> none;
    // Worked cases: withoutCard with -1 shows its first entry plus NoCard; withCard with 7 finds
    // no name and expects "Device 7 is not present"; none with -1 finds no name and expects "No
    // sound device found".
    const Case cases[] = {
        {&withoutCard, -1, "Test signal (built-in)" + NoCard},
        {&withoutCard, 1, "Software loopback (built-in)"},
        {&withCard, -1, "System default"},
        {&withCard, 1, "USB Audio"},
        {&withCard, 7, "Device 7 is not present"},
        {&withServer, -1, "PipeWire (shared)"}, // the server's route is the system default
        {&withServer, 1, "HDA Intel PCH: ALC892 Analog (hw:0,0)"},
        {&none, -1, "No sound device found"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunningDeviceText(names(*c.list), c.id), c.expected) << c.id;
}

class DeviceStatus : public MainWindowFixture {};

TEST_F(DeviceStatus, TheBuiltInDevicesAreNamedWhereverTheyRun)
{
    MainWindowSession s(folder.path()); // the test machine has no sound card
    TFrmMain& m = *s.main;
    auto* status = m.findChild<QLabel*>("DeviceStatus");
    ASSERT_TRUE(status);
    // With no card, both the input and the output default to a built-in device, so each part
    // carries NoCard; four spaces separate the parts.
    EXPECT_EQ(status->text(), "Input: Test signal (built-in)" + NoCard + "    Output: Software loopback (built-in)" + NoCard);
    EXPECT_TRUE(status->isVisible());

    // The input window names it too, and follows the choice in its list.
    QStringList seen;
    // Runs while the input window is modal; the label is read before and after the list changes,
    // before OK, so it follows the selection itself.
    dialogs.onModal = [&](QWidget* w) {
        auto* window = dynamic_cast<TfDrvIn*>(w);
        ASSERT_TRUE(window);
        seen << window->labRunning->text();
        window->PlayCombo->setCurrentIndex(2); // device 1
        seen << window->labRunning->text();
        window->btnOk->click();
    };
    m.Devices().InputDevice1Click();
    EXPECT_EQ(seen, (QStringList{"Runs: Test signal (built-in)" + NoCard, "Runs: Software loopback (built-in)"}));
    // OK applied the choice to the wave-in device.
    EXPECT_EQ(m.Chain().MMWaveIn1->DeviceID(), 1);
    // A device chosen by id is not the system default, so the input part loses NoCard.
    EXPECT_TRUE(status->text().startsWith("Input: Software loopback (built-in)    ")) << status->text().toStdString();

    seen.clear();
    dialogs.onModal = [&](QWidget* w) {
        auto* window = dynamic_cast<TfDrvOut*>(w);
        ASSERT_TRUE(window);
        seen << window->labRunning->text();
        // Cancel leaves the output on the system default, so its label still carries NoCard.
        window->btnCancel->click();
    };
    m.Devices().OutputDevice1Click();
    EXPECT_EQ(seen, QStringList{"Runs: Software loopback (built-in)" + NoCard});
    m.grab().save(session::ScreenshotDir() + "/device_status.png");
}
