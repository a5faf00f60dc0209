#include "frmmain.h"

#include "datafile.h"
#include "messageboxsink.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <limits>

// The window's actions and the delivery of their jobs.

namespace {

const QString kStoreSettings = QStringLiteral("Store Settings");
const QString kPrintSelfTestPage = QStringLiteral("Print Self Test Page");
const QString kPrintExternalDataFile = QStringLiteral("Print External Data File");

} // namespace

void FrmMain::butDownload_Click()
{
    if (isBusy())
        return;
    m_action = kStoreSettings;
    setBusy(true);
    m_utility->composeStoreSettings(selection());
    deliver();
}

void FrmMain::butPrintSelfTest_Click()
{
    if (isBusy())
        return;
    m_action = kPrintSelfTestPage;
    setBusy(true);
    m_utility->composeSelfTestPage();
    deliver();
}

void FrmMain::butPrintFile_Click()
{
    if (isBusy())
        return;
    FileDialogSetup setup;
    setup.mode = FileDialogSetup::Open;
    setup.initialFolder = m_commonDialogInitDir;
    const std::optional<QString> path = m_setup.fileChooser->choose(this, setup);
    if (!path) {
        // A cancelled dialog ends the action quietly: nothing is read or sent.
        emit actionFinished(kPrintExternalDataFile, {});
        return;
    }
    m_action = kPrintExternalDataFile;
    setBusy(true);

    // The file is read on a worker thread, so that a FIFO with no writer or a
    // slow disk never stops the window; the read ends at its deadline.
    auto result = std::make_shared<std::optional<Result<QByteArray>>>();
    const QString file = *path;
    DataFile::Limits limits;
    limits.stallTimeout = std::chrono::milliseconds(m_setup.dataFileStallMs);
    QThread *reader = QThread::create([file, limits, result] { result->emplace(DataFile::read(file, limits)); });
    reader->setParent(this);
    m_readers << reader;
    m_currentReader = reader;
    connect(reader, &QThread::finished, this, [this, reader, file, result] {
        m_readers.removeAll(reader);
        reader->deleteLater();
        if (reader != m_currentReader)
            return;  // the user gave up on it
        m_currentReader = nullptr;
        closeProgress();
        if (!result->has_value()) {
            finishAction({OrvoError::DeviceIoError,
                          QStringLiteral("Device I/O error: reading '%1' ended without a result").arg(file)});
            return;
        }
        onDataFileRead(**result);
    });

    QProgressDialog *progress = openProgress(QStringLiteral("Reading %1 ...").arg(QFileInfo(file).fileName()));
    connect(progress, &QProgressDialog::canceled, this, [this] {
        // A read cannot be interrupted; its result is dropped when it comes.
        m_currentReader = nullptr;
        closeProgress();
        finishAction({}, false);
    });
    reader->start();
}

void FrmMain::onDataFileRead(const Result<QByteArray> &contents)
{
    if (!contents.ok()) {
        // Nothing was sent and the print job buffer is as it was.
        finishAction(contents.error());
        return;
    }
    m_utility->composeData(contents.value());
    deliver();
}

void FrmMain::butClose_Click()
{
    close();
}

void FrmMain::closeEvent(QCloseEvent *event)
{
    // Nothing is saved. A job still being sent is stopped, as by the user.
    if (m_scmOutput->isDelivering()) {
        m_userCancelled = true;
        m_scmOutput->cancelDelivery();
    }
    QWidget::closeEvent(event);
}

// --- Delivery -------------------------------------------------------------------

QProgressDialog *FrmMain::openProgress(const QString &label)
{
    closeProgress();
    auto *progress = new QProgressDialog(label, QStringLiteral("Cancel"), 0, 0, this);
    progress->setObjectName(QStringLiteral("ActionProgress"));
    progress->setWindowTitle(m_action);
    // Not modal: a modal progress dialog dispatches events inside setValue,
    // that is inside the channel's own progress signal. The buttons are
    // disabled instead.
    progress->setWindowModality(Qt::NonModal);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    // Shown only for what takes more than a moment.
    progress->setMinimumDuration(std::numeric_limits<int>::max());
    // A dialog closed in the meantime stays closed, also while its deletion
    // waits for the outer event loop (OrvoComm_Print waits for its job with
    // events dispatched, inside the button's click).
    QTimer::singleShot(progressAfterMs, progress, [this, progress] {
        if (m_progress == progress)
            progress->show();
    });
    m_progress = progress;
    return progress;
}

void FrmMain::closeProgress()
{
    if (m_progress) {
        m_progress->disconnect(this);
        m_progress->hide();
        m_progress->deleteLater();
        m_progress = nullptr;
    }
}

void FrmMain::deliver()
{
    // The progress dialog is there before the print starts: OrvoComm_Print
    // waits for a serial, parallel, spooler or file job with events
    // dispatched, and a TCP/IP job goes on in events after it returns.
    // Either way the dialog shows once the job has taken more than a moment.
    QProgressDialog *progress = openProgress(QStringLiteral("Sending the job to the printer ..."));
    connect(progress, &QProgressDialog::canceled, this, [this] {
        m_userCancelled = true;
        m_scmOutput->cancelDelivery();
    });
    connect(m_scmOutput.get(), &OrvoComm::deliveryProgress, progress, [progress](qint64 done, qint64 total) {
        if (total > 0 && total <= std::numeric_limits<int>::max()) {
            progress->setMaximum(int(total));
            progress->setValue(int(done));
        }
    });

    // What the print returns is the control's business; the window reads
    // how the delivery ended, now or (a TCP/IP job) at deliveryEnded.
    (void)m_utility->deliver();
    if (m_scmOutput->isDelivering()) {
        m_delivering = true;
        return;
    }
    finishDelivery();
}

void FrmMain::finishDelivery()
{
    // A failure the control has told the user of by its own message ("Open
    // Printer Error!", "TCP/IP Error!") is not shown twice.
    const OrvoComm::DeliveryResult &result = m_scmOutput->deliveryResult();
    finishAction(result.error, result.message.isEmpty() && !stoppedByUser(result.error));
}

bool FrmMain::stoppedByUser(const OrvoError &error) const
{
    // A job the user stopped is no failure to report.
    return m_userCancelled && error.number() == OrvoError::UserInterrupt;
}

void FrmMain::onDeliveryEnded(const OrvoError &error)
{
    // Only a delivery that went on after OrvoComm_Print returned ends here.
    Q_UNUSED(error);
    if (!m_delivering)
        return;
    m_delivering = false;
    finishDelivery();
}

void FrmMain::finishAction(const OrvoError &error, bool show)
{
    const QString action = m_action;
    closeProgress();
    if (error && show)
        showActionError(action, error);
    m_action.clear();
    m_userCancelled = false;
    setBusy(false);
    emit actionFinished(action, error);
}

void FrmMain::showControlMessage(const QString &text)
{
    // The control tells of a failed delivery once it has ended, also inside
    // OrvoComm_Print, before the window has heard of the end. The progress
    // dialog goes first: shown later, it would map over the modal box that
    // holds the input, where no window manager raises the box again.
    closeProgress();
    MessageBoxSink(this).showMessage(text);
}

void FrmMain::showActionError(const QString &action, const OrvoError &error)
{
    QMessageBox box(QMessageBox::Warning, windowTitle(),
                    QStringLiteral("%1 failed.\n\n%2").arg(action, error.toString()), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("ActionError"));
    box.exec();
}
