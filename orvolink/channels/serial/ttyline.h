#pragma once

#include "linesettings.h"
#include "orvoerror.h"
#include "ttyline_linux.h"

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>

// One open tty line (a real port, a USB adapter or a pty), below the serial
// port component: typed settings, whole buffers, and what the driver still
// holds. Opened non-blocking, raw, and locked for this program alone; the
// line settings found at the open are put back when it closes, however it
// closes, so the next program finds the line as it was. Errors name the
// device's path; the component puts the port in front.
class TtyLine
{
public:
    // How many bytes the driver still holds for the line (TIOCOUTQ unless
    // a stand-in is given).
    using QueueCall = std::function<int(int fd)>;

    [[nodiscard]] static Result<std::unique_ptr<TtyLine>> open(const QString &path, const LineSettings &settings,
                                                              QueueCall queueCall = {});
    ~TtyLine();
    TtyLine(const TtyLine &) = delete;
    TtyLine &operator=(const TtyLine &) = delete;

    // New settings on the open line: 0, or the errno of the refusal (the
    // old settings stay).
    [[nodiscard]] int apply(const LineSettings &settings);
    // As much of `bytes` as the line takes now: 0 when it takes nothing now
    // (wait for the descriptor to be writable), an error when it failed.
    [[nodiscard]] Result<qsizetype> write(QByteArrayView bytes);
    // What the driver still holds for the line.
    int queued() const;
    // The CTS line's level; an error where the device has no modem lines
    // (a pty, some adapters) or reading them failed.
    [[nodiscard]] Result<bool> cts() const;
    // Waits for the last character in the shift register; call once the
    // driver holds nothing, so the wait is a character's time. An error
    // when the line cannot say that it went (a device hung up or gone).
    [[nodiscard]] OrvoError drain();
    // Puts the settings found at the open back and closes now; an error
    // when either reports one (the descriptor is closed all the same).
    [[nodiscard]] OrvoError close();

    // For the write notifier.
    int descriptor() const { return m_fd; }
    const QString &path() const { return m_path; }

private:
    TtyLine(int fd, QString path, QueueCall queueCall);

    int m_fd;
    QString m_path;
    QueueCall m_queueCall;
    // What the line had before this program changed it; null until read.
    TtyTermios::FoundSettings m_found;
};

// Settings text the component does not accept, and why.
OrvoError badSettings(const QString &text, const QString &why);
// Settings (`text`, as given) that the line at `path` refused with `err`.
OrvoError refusedSettings(const QString &text, const QString &path, int err);
