#include "analyzer/app/ErrorBridge.h"
#include "analyzer/app/DialogService.h"
#include "analyzer/app/UserMessage.h"
#include "platform/AppServices.h"
#include "platform/ErrorReport.h"

#include <QApplication>
#include <QString>
#include <QWidget>

#include <set>
#include <string>
#include <utility>

namespace {

// Errors whose box is open now. A modal box runs an event loop that may deliver the same
// error again (a timer failing on every tick); that repeat is not shown a second time.
std::set<std::pair<std::string, std::string>>& Showing()
{
    static std::set<std::pair<std::string, std::string>> showing;
    return showing;
}

void ShowError(const std::string& Source, const std::string& Message)
{
    const auto key = std::make_pair(Source, Message);
    if (!Showing().insert(key).second)
        return;
    struct Done {
        std::pair<std::string, std::string> key;
        ~Done() { Showing().erase(key); }
    } done{key};
    ShowUserMessage(QApplication::activeWindow(), QString::fromStdString(Message));
}

void ShowBox(const std::string& Caption, const std::string& Text)
{
    TDialogService::Current().ShowMessage(QApplication::activeWindow(), QString::fromStdString(Caption),
                                          QString::fromStdString(Text));
}

} // namespace

void TErrorBridge::Install()
{
    platform::SetErrorHandler(ShowError);
    platform::SetMessageBoxHandler(ShowBox);
}

void TErrorBridge::Uninstall()
{
    platform::SetErrorHandler(nullptr);
    platform::SetMessageBoxHandler(nullptr);
}
