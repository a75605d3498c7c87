#include <QApplication>
#include <gtest/gtest.h>

// Tests run headless and never reach a real sound card, even when started by hand.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SONALYX_AUDIO"))
        qputenv("SONALYX_AUDIO", "virtual");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
