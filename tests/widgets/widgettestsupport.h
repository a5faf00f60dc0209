#pragma once

#include "filechooser.h"

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QWidget;

// A file dialog in place of the toolkit's: records how it was opened and
// answers with the next queued answer (nothing: the user cancelled).
class RecordingChooser : public FileChooser
{
public:
    std::optional<QString> choose(QWidget *parent, const FileDialogSetup &setup) override;

    QList<std::optional<QString>> answers;
    QList<FileDialogSetup> opened;
};

// Message boxes as the user saw them. While it lives, every modal message
// box that opens is recorded and closed with its OK button.
class MessageBoxWatcher
{
public:
    struct Seen {
        QString objectName;
        QString title;
        QString text;
        QMessageBox::Icon icon;
        int buttonCount;
    };

    MessageBoxWatcher();
    QList<Seen> seen;

private:
    QTimer m_poll;
};

// A modal window with this property set true is one a test keeps open on
// purpose, and closes itself: the guard of every widget test program
// (widgettestmain.cpp) leaves it alone.
constexpr char kHeldByTest[] = "heldByTest";

// Runs the event loop until `done` holds or `timeoutMs` passes; true if it holds.
bool processEventsUntil(const std::function<bool()> &done, int timeoutMs = 5000);

// Gives `widget` the keyboard focus as a user's click would, in an active window.
void focusLikeAUser(QWidget *widget);

// Types `text` into `field` after selecting what it holds, as a user would.
void retype(QWidget *field, const QString &text);

// The file that the test's device map puts behind parallel port `port`.
QString mappedParallelDevice(int port);

// The logical dpi that the tests' pixel positions are written for.
constexpr qreal kTestDpi = 96.0;

// Readable rectangles, sizes and points in test failures.
#include <ostream>
#include <QPoint>
#include <QRect>
#include <QSize>
inline void PrintTo(const QRect &r, std::ostream *os)
{
    *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
inline void PrintTo(const QSize &s, std::ostream *os)
{
    *os << "QSize(" << s.width() << " x " << s.height() << ")";
}
inline void PrintTo(const QPoint &p, std::ostream *os)
{
    *os << "QPoint(" << p.x() << ", " << p.y() << ")";
}
