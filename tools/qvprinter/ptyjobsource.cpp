#include "ptyjobsource.h"

#include "systemerror.h"
#include "virtualprinter.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

PtyJobSource::PtyJobSource(VirtualPrinter &printer, const Settings &settings, QObject *parent)
    : QObject(parent), m_printer(printer), m_settings(settings)
{
    m_quiet.setSingleShot(true);
    connect(&m_quiet, &QTimer::timeout, this, &PtyJobSource::endJob);
}

PtyJobSource::~PtyJobSource()
{
    close();
}

OrvoError PtyJobSource::open()
{
    return openLine();
}

OrvoError PtyJobSource::openLine()
{
    if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0)
        return systemError(errno, QStringLiteral("create"), QStringLiteral("a pseudo-terminal"));
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    m_deviceName = QString::fromLocal8Bit(::ttyname(m_slave));

    // Raw both ways: no echo, no line editing, no CR/LF translation.
    termios attributes;
    if (::tcgetattr(m_slave, &attributes) != 0)
        return systemError(errno, QStringLiteral("configure"), m_deviceName);
    ::cfmakeraw(&attributes);
    if (::tcsetattr(m_slave, TCSANOW, &attributes) != 0)
        return systemError(errno, QStringLiteral("configure"), m_deviceName);
    const int flags = ::fcntl(m_master, F_GETFL);
    if (flags < 0 || ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0)
        return systemError(errno, QStringLiteral("configure"), m_deviceName);
    // A pty has no modem lines to drop CTS on. Stopping the line's output is
    // what a sender sees of a printer that holds CTS off under hardware flow
    // control: its writes take no byte (a blocking write waits, one that
    // does not gets EAGAIN). Changing the line's settings does not start it
    // again.
    if (m_settings.faults.lineHeld && ::tcflow(m_slave, TCOOFF) != 0)
        return systemError(errno, QStringLiteral("hold the line of"), m_deviceName);

    // The link goes in beside the path under a temporary name, then is
    // renamed over it; only a link may be replaced.
    const QByteArray link = QFile::encodeName(m_settings.linkPath);
    struct stat existing;
    if (::lstat(link.constData(), &existing) == 0 && !S_ISLNK(existing.st_mode))
        return systemError(EEXIST, QStringLiteral("link the pty at"), m_settings.linkPath);
    const QByteArray staging = link + ".qvprinter-" + QByteArray::number(::getpid());
    ::unlink(staging.constData());
    if (::symlink(QFile::encodeName(m_deviceName).constData(), staging.constData()) != 0)
        return systemError(errno, QStringLiteral("link the pty at"), m_settings.linkPath);
    if (::rename(staging.constData(), link.constData()) != 0) {
        const int err = errno;
        ::unlink(staging.constData());
        return systemError(err, QStringLiteral("link the pty at"), m_settings.linkPath);
    }
    m_linked = true;

    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &PtyJobSource::readAvailable);
    return {};
}

void PtyJobSource::readAvailable()
{
    if (m_done)
        return;
    char buffer[64 * 1024];
    bool any = false;
    // A bounded number of reads per wake-up, so that a sender who never
    // pauses cannot starve the timers and the stop request.
    for (int reads = 0; reads < 64; ++reads) {
        // Asked each time: a job that ends here lets a new plan in.
        const qint64 limit = m_settings.faults.readLimit();
        if (limit == 0) {
            // Bytes came, and the printer hangs up before it reads any.
            beginJob();
            hangUp();
            return;
        }
        const qint64 readSoFar = m_printer.inJob() ? m_read : 0;
        const qint64 most = limit < 0 ? qint64(sizeof buffer) : qMin(qint64(sizeof buffer), limit - readSoFar);
        const ssize_t n = ::read(m_master, buffer, size_t(most));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        if (n <= 0) {
            // With the far end held open this does not happen; if it does,
            // the line is gone and no job can come any more.
            const OrvoError error = systemError(n < 0 ? errno : EIO, QStringLiteral("read"), m_deviceName);
            if (m_printer.inJob())
                (void)m_printer.endJob({JobEnding::ReadFailed, error.toString()});
            m_printer.tell(error);
            finish();
            return;
        }
        beginJob();
        any = true;
        m_read += n;
        if (!m_printer.receive(QByteArrayView(buffer, n))) {
            // What follows on the line starts a job of its own.
            m_quiet.stop();
            if (!m_printer.endJob(m_printer.tooLarge()) || m_settings.once) {
                finish();
                return;
            }
            applyWaitingFaults();
            any = false;
            continue;
        }
        if (limit >= 0 && m_read >= limit) {
            hangUp();
            return;
        }
    }
    if (any)
        m_quiet.start(m_settings.quietMs);
}

void PtyJobSource::beginJob()
{
    if (m_printer.inJob())
        return;
    const QString source = QStringLiteral("pty ") + m_settings.linkPath;
    m_printer.beginJob(source);
    m_printer.note(QStringLiteral("job %1 from %2: receiving").arg(m_printer.jobCount() + 1).arg(source));
    m_read = 0;
}

void PtyJobSource::hangUp()
{
    m_quiet.stop();
    m_notifier.reset();
    // The new line is linked first, so that the path never dangles; closing
    // the old master then hangs up every descriptor of its far end.
    const int oldMaster = std::exchange(m_master, -1);
    const int oldSlave = std::exchange(m_slave, -1);
    // What the sender wrote that the printer had not read goes with the line.
    int unread = 0;
    if (::ioctl(oldMaster, FIONREAD, &unread) != 0)
        unread = 0;
    const bool last = m_settings.once;
    const OrvoError reopened = last ? OrvoError{} : openLine();
    ::close(oldMaster);
    ::close(oldSlave);
    const bool reported = m_printer.endJob({JobEnding::PrinterHungUp, m_settings.faults.cutName, unread});
    if (!reported || last) {
        finish();
        return;
    }
    if (reopened) {
        m_printer.tell(reopened);
        finish();
        return;
    }
    m_printer.note(QStringLiteral("the line is back at %1 (%2)").arg(m_settings.linkPath, m_deviceName));
    applyWaitingFaults();
}

void PtyJobSource::setNextFaults(const FaultPlan &plan)
{
    if (m_printer.inJob()) {
        m_nextFaults = plan;
        return;
    }
    applyFaults(plan);
}

void PtyJobSource::applyWaitingFaults()
{
    if (m_nextFaults && !m_printer.inJob())
        applyFaults(*std::exchange(m_nextFaults, std::nullopt));
}

void PtyJobSource::applyFaults(const FaultPlan &plan)
{
    const bool wasHeld = m_settings.faults.lineHeld;
    m_settings.faults = plan;
    m_printer.setFaults(plan.names);
    m_printer.note(QStringLiteral("faults in force from now on: %1")
                       .arg(plan.isEmpty() ? QStringLiteral("none") : plan.names.join(QStringLiteral(", "))));
    if (m_slave >= 0 && wasHeld != plan.lineHeld && ::tcflow(m_slave, plan.lineHeld ? TCOOFF : TCOON) != 0)
        m_printer.tell(systemError(errno, plan.lineHeld ? QStringLiteral("hold the line of")
                                                        : QStringLiteral("release the line of"),
                                   m_deviceName));
    // Bytes may be waiting on a line that was just released.
    if (!plan.lineHeld && wasHeld && m_notifier)
        QMetaObject::invokeMethod(this, &PtyJobSource::readAvailable, Qt::QueuedConnection);
}

void PtyJobSource::finish()
{
    m_done = true;
    close();
    emit finished();
}

void PtyJobSource::endJob()
{
    if (!m_printer.inJob())
        return;
    const bool reported = m_printer.endJob({JobEnding::QuietGap, JobEnding::duration(m_settings.quietMs)});
    if (!reported || m_settings.once) {
        finish();
        return;
    }
    applyWaitingFaults();
}

void PtyJobSource::stop()
{
    if (m_done)
        return;
    m_quiet.stop();
    if (m_printer.inJob())
        (void)m_printer.endJob({JobEnding::Interrupted, {}});
    finish();
}

void PtyJobSource::close()
{
    m_quiet.stop();
    m_notifier.reset();
    if (m_linked) {
        // Only our own link: another printer may have taken the path since.
        char target[4096];
        const QByteArray link = QFile::encodeName(m_settings.linkPath);
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        if (n > 0 && QByteArray(target, n) == QFile::encodeName(m_deviceName))
            ::unlink(link.constData());
        m_linked = false;
    }
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
}
