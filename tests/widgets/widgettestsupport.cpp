/*
 * Plays the user's part in the widget tests. Text entry builds on focusLikeAUser, which shows and
 * activates the window before retype sends its keys. File dialogs are replaced by a queue of
 * answers, while message boxes are met by a timer, because a modal box holds up its opener but
 * keeps dispatching events.
 */
#include "widgettestsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

std::optional<QString> RecordingChooser::choose(QWidget *, const FileDialogSetup &setup)
{
    opened << setup;
    if (answers.isEmpty())
        return std::nullopt;
    return answers.takeFirst();
}

MessageBoxWatcher::MessageBoxWatcher()
{
    m_poll.setInterval(5);
    QObject::connect(&m_poll, &QTimer::timeout, [this] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Recorded before the click, as the box may not outlive its closing.
        seen << Seen{box->objectName(), box->windowTitle(), box->text(), box->icon(),
                     int(box->buttons().size())};
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    });
    m_poll.start();
}

bool processEventsUntil(const std::function<bool()> &done, int timeoutMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

void focusLikeAUser(QWidget *widget)
{
    QWidget *window = widget->window();
    if (!window->isVisible())
        window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    (void)QTest::qWaitForWindowActive(window);
    widget->setFocus(Qt::MouseFocusReason);
}

void retype(QWidget *field, const QString &text)
{
    focusLikeAUser(field);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

QString mappedParallelDevice(int port)
{
    QDir home(QFile::decodeName(qgetenv("XDG_CONFIG_HOME")));
    // The test main puts the settings folder and "devices" side by side, hence the step up.
    home.cdUp();
    return home.filePath(QStringLiteral("devices/lpt%1").arg(port));
}
