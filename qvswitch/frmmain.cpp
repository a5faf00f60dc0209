#include "frmmain.h"

#include "datafile.h"
#include "messageboxsink.h"
#include "orvocommpanel.h"
#include "orvolink.h"
#include "settingscatalogue.h"
#include "twips.h"
#include "uifonts.h"
#include "vendor.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <limits>

namespace {

const QString kStoreSettings = QStringLiteral("Store Settings");
const QString kPrintSelfTestPage = QStringLiteral("Print Self Test Page");
const QString kPrintExternalDataFile = QStringLiteral("Print External Data File");

QPalette withColour(QPalette palette, QPalette::ColorRole role, const QColor &colour)
{
    palette.setColor(role, colour);
    return palette;
}

} // namespace

QString versionCaption(const ProgramVersion &version)
{
    QString caption = QStringLiteral("Version %1.%2").arg(version.major).arg(version.minor);
    if (version.revision > 0)
        caption += QString::number(version.revision);
    return caption;
}

FrmMainSetup::FrmMainSetup()
    : vendorName(QString::fromUtf8(VENDOR_NAME)),
      vendorTitle(QString::fromUtf8(VENDOR_TITLE)),
      version{PROGRAM_VERSION_MAJOR, PROGRAM_VERSION_MINOR, PROGRAM_VERSION_REVISION},
      dataFileStallMs(DataFile::defaultStallMs)
{
}

// One tab of SSTab1. Its elements are placed in twips from the tab control's
// corner, tab row included, as the layout gives them; the page itself starts
// below the tab row, so each element is moved up by the page's offset.
class FrmMain::TabPage : public QWidget
{
public:
    explicit TabPage(QTabWidget *tab) : m_tab(tab) {}

    template <typename W>
    W *place(const char *name, int left, int top, int width, int height)
    {
        auto *widget = new W(this);
        place(widget, name, left, top, width, height);
        return widget;
    }

    void place(QWidget *widget, const char *name, int left, int top, int width, int height)
    {
        widget->setParent(this);
        widget->setObjectName(QString::fromLatin1(name));
        m_placements.push_back({widget, left, top, width, height});
    }

    void relayout()
    {
        if (!m_tab->isAncestorOf(this))
            return;
        const qreal dpi = Twips::logicalDpi(this);
        const QPoint offset = mapTo(m_tab, QPoint(0, 0));
        for (const Placement &p : m_placements)
            p.widget->setGeometry(Twips::toPixels(p.left, p.top, p.width, p.height, dpi).translated(-offset));
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        relayout();
    }
    void moveEvent(QMoveEvent *event) override
    {
        QWidget::moveEvent(event);
        relayout();
    }
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        relayout();
    }

private:
    struct Placement {
        QWidget *widget;
        int left, top, width, height;
    };
    QTabWidget *m_tab;
    std::vector<Placement> m_placements;
};

FrmMain::FrmMain(FrmMainSetup setup, QWidget *parent)
    : QWidget(parent), m_setup(std::move(setup))
{
    if (!m_setup.fileChooser)
        m_setup.fileChooser = std::make_shared<DialogFileChooser>();
    if (m_setup.launchFolder.isEmpty())
        m_setup.launchFolder = QCoreApplication::applicationDirPath();

    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QString::fromUtf8(PROGRAM_PRODUCT_NAME));
    QIcon icon;
    for (const char *image : {"16", "32", "32-256", "32-16", "48"})
        icon.addFile(QStringLiteral(":/qvswitch/qvswitch-%1.png").arg(QLatin1String(image)));
    setWindowIcon(icon);
    setFont(UiFonts::dialog(8.25));
    setPalette(withColour(palette(), QPalette::Window, QColor(224, 224, 224)));
    setAutoFillBackground(true);

    // The container creates scmOutput and gives it its stored properties.
    m_scmOutput = std::make_unique<OrvoComm>(m_setup.services ? *m_setup.services : OrvoLink::systemServices());
    m_scmOutput->setObjectName(QStringLiteral("scmOutput"));
    m_scmOutput->setMessageSink(
        std::make_shared<FunctionMessageSink>([this](const QString &text) { showControlMessage(text); }));
    // Its saved window is built into the program and restores in every
    // build that passes the tests; should it not, say so and go on with the
    // control's defaults.
    if (const OrvoError error = SwitchUtility::restoreSavedWindow(*m_scmOutput))
        qWarning("qvswitch: the saved window of scmOutput does not restore: %s", qPrintable(error.toString()));
    m_utility = std::make_unique<SwitchUtility>(*m_scmOutput);
    connect(m_scmOutput.get(), &OrvoComm::deliveryEnded, this, &FrmMain::onDeliveryEnded);

    m_tab = new QTabWidget(this);
    m_tab->setObjectName(QStringLiteral("SSTab1"));
    const char *tabTitles[4] = {"Main", "General", "Characters", "Tickets"};
    for (int i = 0; i < 4; ++i) {
        m_pages[size_t(i)] = new TabPage(m_tab);
        m_pages[size_t(i)]->setObjectName(QStringLiteral("Tab%1").arg(i));
        // The pages cover the client area and show the window's colour.
        m_pages[size_t(i)]->setAutoFillBackground(true);
        m_tab->addTab(m_pages[size_t(i)], QString::fromLatin1(tabTitles[i]));
    }
    buildMainTab(m_pages[0]);
    buildSettingsTabs({m_pages[1], m_pages[2], m_pages[3]});
    layoutInTwips();

    Form_Load();
}

FrmMain::~FrmMain()
{
    // A reader the user gave up on still ends at its deadline; wait for it
    // rather than leave it reading into a window that is gone.
    for (const QPointer<QThread> &reader : std::as_const(m_readers)) {
        if (reader) {
            reader->disconnect(this);
            reader->wait();
        }
    }
    // The panel is a view of the control: it goes first.
    delete m_tab;
    m_tab = nullptr;
}

void FrmMain::buildMainTab(TabPage *page)
{
    m_image1 = page->place<QLabel>("Image1", 420, 480, 2025, 2025);
    m_image1->setPixmap(QPixmap(QStringLiteral(":/qvswitch/printer-maker.png")));
    m_image1->setScaledContents(true);
    m_image2 = page->place<QLabel>("Image2", -60, 420, 3225, 2325);
    m_image2->setPixmap(QPixmap(QStringLiteral(":/qvswitch/printer-reseller.png")));
    m_image2->setScaledContents(true);

    m_labTitle = page->place<QLabel>("labTitle", 3000, 480, 4155, 375);
    m_labTitle->setText(QStringLiteral("Orvo QV318 Configuration Utility"));
    m_labTitle->setFont(UiFonts::arial(13.5, true));
    m_labTitle->setPalette(withColour(m_labTitle->palette(), QPalette::WindowText, Qt::blue));

    m_labVersion = page->place<QLabel>("labVersion", 3000, 840, 3915, 195);
    m_labVersion->setText(QStringLiteral("Version"));
    m_labVersion->setFont(UiFonts::arial(8.25, true));
    m_labVersion->setPalette(withColour(m_labVersion->palette(), QPalette::WindowText, Qt::red));

    auto *label20 = page->place<QLabel>("Label20", 2880, 1440, 4335, 495);
    label20->setText(QStringLiteral("Pre-release/Beta version"));
    label20->setFont(UiFonts::arial(13.5, true));
    label20->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label20->setPalette(withColour(label20->palette(), QPalette::WindowText, Qt::magenta));
    label20->hide();

    // scmOutput: the control's panel, with the control's own extent.
    m_panel = new OrvoCommPanel(*m_scmOutput, page, m_setup.fileChooser);
    page->place(m_panel, "scmOutput", 180, 2700, OrvoCommPanel::surfaceWidthTwips,
                OrvoCommPanel::surfaceHeightTwips);

    const struct {
        QPushButton **button;
        const char *name;
        const char *caption;
        const char *toolTip;
        int left, top, width, height;
        void (FrmMain::*click)();
    } buttons[] = {
        {&m_butDownload, "butDownload", "Store Settings",
         "Click here to write the changed settings to your printer.", 4080, 2700, 3135, 315,
         &FrmMain::butDownload_Click},
        {&m_butPrintSelfTest, "butPrintSelfTest", "Print Self Test Page",
         "Print a self-test page on your printer.", 4080, 3060, 3135, 315, &FrmMain::butPrintSelfTest_Click},
        {&m_butPrintFile, "butPrintFile", "Print External Data File",
         "Send a data/print file directly to your printer.", 4080, 3420, 3135, 315,
         &FrmMain::butPrintFile_Click},
        {&m_butClose, "butClose", "Close", nullptr, 5580, 4320, 1635, 375, &FrmMain::butClose_Click},
    };
    for (const auto &b : buttons) {
        QPushButton *button = page->place<QPushButton>(b.name, b.left, b.top, b.width, b.height);
        button->setText(QString::fromLatin1(b.caption));
        if (b.toolTip)
            button->setToolTip(QString::fromLatin1(b.toolTip));
        button->setFont(UiFonts::arial(9.75, true));
        connect(button, &QPushButton::clicked, this, b.click);
        *b.button = button;
    }
}

void FrmMain::buildSettingsTabs(const std::array<TabPage *, 3> &pages)
{
    // Rows follow the processing order within each tab; a setting that is
    // not shown has its own place below the rows.
    std::array<int, 3> rows{};
    const auto settings = SettingsCatalogue::settings();
    for (size_t i = 0; i < settings.size(); ++i) {
        const SettingsCatalogue::Setting &setting = settings[i];
        const int tab = int(setting.tab);
        TabPage *page = pages[size_t(tab)];

        QLabel *label;
        QComboBox *list;
        if (setting.shown) {
            const int top = 600 + 360 * rows[size_t(tab)]++;
            label = page->place<QLabel>(setting.labelName, 120, top, 4200, 315);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            list = page->place<QComboBox>(setting.listName, 4500, top, 2715, 315);
        } else {
            label = page->place<QLabel>(setting.labelName, 120, 4380, 4695, 315);
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            list = page->place<QComboBox>(setting.listName, 4920, 4380, 2295, 315);
            label->hide();
            list->hide();
        }
        label->setText(setting.captionText());
        label->setFont(UiFonts::arial(9.75, true));
        for (qsizetype e = 0; e < setting.entryCount(); ++e)
            list->addItem(setting.entryText(e));
        m_lists[i] = list;
    }
}

QSize FrmMain::clientSize() const
{
    const qreal dpi = Twips::logicalDpi(this);
    return {Twips::toPixels(clientWidthTwips, dpi), Twips::toPixels(clientHeightTwips, dpi)};
}

void FrmMain::layoutInTwips()
{
    const qreal dpi = Twips::logicalDpi(this);
    setFixedSize(clientSize());
    m_tab->setGeometry(Twips::toPixels(0, 0, 7365, 4875, dpi));
    for (TabPage *page : m_pages)
        page->relayout();
}

bool FrmMain::event(QEvent *event)
{
    if (event->type() == QEvent::ScreenChangeInternal)
        layoutInTwips();
    return QWidget::event(event);
}

void FrmMain::Form_Load()
{
    // 1. Every settings list to "No Change", in processing order.
    for (QComboBox *list : m_lists)
        list->setCurrentIndex(0);
    // 2. Tab "Main".
    m_tab->setCurrentIndex(0);
    // 3. Captions.
    setWindowTitle(m_setup.vendorTitle);
    m_labTitle->setText(m_setup.vendorTitle);
    // 4. The version label.
    m_labVersion->setText(versionCaption(m_setup.version));
    // 5. The file dialog opens where the program was launched from.
    m_commonDialogInitDir = m_setup.launchFolder;
    // 6. The vendor's printer picture; an unknown vendor leaves both shown.
    if (m_setup.vendorName == QLatin1String("Orvo")) {
        m_image1->show();
        m_image2->hide();
    } else if (m_setup.vendorName == QLatin1String("Tolo")) {
        m_image1->hide();
        m_image2->show();
    }
}

SettingsSelection FrmMain::selection() const
{
    SettingsSelection selected = noChanges();
    for (size_t i = 0; i < m_lists.size(); ++i)
        selected[i] = qint16(m_lists[i]->currentIndex());
    return selected;
}

bool FrmMain::isBusy() const
{
    return !m_action.isEmpty();
}

void FrmMain::setBusy(bool busy)
{
    // One action at a time: the next starts when this one has ended.
    for (QPushButton *button : {m_butDownload, m_butPrintSelfTest, m_butPrintFile})
        button->setEnabled(!busy);
}

// --- The actions ----------------------------------------------------------------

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

#include "moc_frmmain.cpp"
