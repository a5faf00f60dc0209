#pragma once

#include "messagesink.h"

#include <QPointer>
#include <QWidget>

// The control's messages as a window shows them: a modal box with the
// library's caption, one OK button and no icon, over `parent`.
class MessageBoxSink : public MessageSink
{
public:
    explicit MessageBoxSink(QWidget *parent) : m_parent(parent) {}
    void showMessage(const QString &text) override;

private:
    QPointer<QWidget> m_parent;
};
