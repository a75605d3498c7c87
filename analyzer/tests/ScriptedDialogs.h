#pragma once
// A dialog service for tests: records what was asked and answers at once, never blocking.
#include "analyzer/app/DialogService.h"

#include <QDialog>
#include <QStringList>
#include <QUrl>

#include <functional>

class TScriptedDialogs : public TDialogService {
public:
    TScriptedDialogs() { Install(this); }
    ~TScriptedDialogs() override { Install(nullptr); }

    void ShowMessage(QWidget*, const QString& Caption, const QString& Text) override { messages << Caption + "|" + Text; }
    QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override { return openAnswer; }
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString&, const QString&) override { return saveAnswer; }
    int ExecModal(QWidget* Window) override
    {
        modals << Window->objectName();
        // Shown, as the platform would, then answered by the script.
        Window->show();
        if (onModal)
            onModal(Window);
        Window->hide();
        return 1;
    }

    bool OpenUrl(const QUrl& Url) override
    {
        urls << Url.toString();
        return openUrlAnswer;
    }
    QColor ChooseColor(QWidget*, const QColor& Initial) override
    {
        colorsAsked++;
        return colorAnswer.isValid() ? colorAnswer : Initial;
    }

    bool ChoosePrinter(QWidget*, QPrinter& Printer) override
    {
        printersAsked++;
        return onPrinter ? onPrinter(Printer) : false;
    }
    void OpenDocument(const QString& FileName) override { opened << FileName; }

    QStringList messages;
    QStringList urls;
    bool openUrlAnswer = true;
    int printersAsked = 0;
    std::function<bool(QPrinter&)> onPrinter; // sets the printer up (e.g. to a PDF file); false = cancel
    QStringList opened;
    int colorsAsked = 0;
    QColor colorAnswer;
    QStringList modals;
    QString openAnswer, saveAnswer;
    std::function<void(QWidget*)> onModal;
};
