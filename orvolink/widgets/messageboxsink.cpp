/*
 * Shows a control message in a box, holding the caller until it is dismissed.
 */
#include "messageboxsink.h"

#include <QMessageBox>

void MessageBoxSink::showMessage(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, caption(), text, QMessageBox::Ok, m_parent.data());
    box.setObjectName(QStringLiteral("OrvoLinkMessage"));
    box.exec();
}
