#pragma once

#include <QString>

#include <functional>
#include <memory>

// Where the control's own messages go ("Open Printer Error!", "TCP/IP
// Error!"). The host decides how a message is shown: a window shows a modal
// box with the caption below, one OK button and no icon; a command line
// writes it to standard error; a test records it. showMessage returns once
// the user has seen it (for a box: once it is closed).
class MessageSink
{
public:
    static QString caption() { return QStringLiteral("OrvoLink"); }

    virtual ~MessageSink() = default;
    virtual void showMessage(const QString &text) = 0;
};

// "OrvoLink: <text>" on standard error, for hosts without a window.
std::shared_ptr<MessageSink> standardErrorMessageSink();

// Calls a function of the host's for each message.
class FunctionMessageSink : public MessageSink
{
public:
    explicit FunctionMessageSink(std::function<void(const QString &)> show) : m_show(std::move(show)) {}
    void showMessage(const QString &text) override { m_show(text); }

private:
    std::function<void(const QString &)> m_show;
};
