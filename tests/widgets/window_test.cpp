// The utility's window as a user meets it: what shows after loading, where
// everything is, and the four buttons, sending through the real parallel and
// file channels into temporary files.
#include "datafile.h"
#include "enumerations.h"
#include "frmmain.h"
#include "messagesink.h"
#include "orvocommpanel.h"
#include "orvolink.h"
#include "outputchannel.h"
#include "printersource.h"
#include "ptypair.h"
#include "settingscatalogue.h"
#include "testsupport.h"
#include "twips.h"
#include "uifonts.h"
#include "widgettestsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A FIFO with a writer that holds its end open and never writes: a data
// source that has stopped, not one that is missing.
class SilentFifoWriter
{
public:
    // Opening a FIFO for reading and writing does not wait for a reader on Linux, and the
    // descriptor counts as a writer for as long as it is open. A reader therefore gets neither
    // data nor an end of file. If the path already exists or a call fails, m_fd stays -1, so a
    // test asserts isOpen() before it relies on the FIFO.
    explicit SilentFifoWriter(const QString &fifo)
    {
        if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0)
            m_fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_CLOEXEC);
    }
    // Closing the descriptor takes the writer away. The FIFO's name stays on disk and goes with
    // the folder it was made in.
    ~SilentFifoWriter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The object owns one descriptor; a copy would close the same number a second time.
    SilentFifoWriter(const SilentFifoWriter &) = delete;
    SilentFifoWriter &operator=(const SilentFifoWriter &) = delete;
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Gives the 256 bytes 0x00 to 0xFF in ascending order. The counter is an int because an 8-bit one
// would wrap before it reached 256 and the loop would not end.
QByteArray allByteValues()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    return bytes;
}

// A channel that sends in events, a piece every few milliseconds, as the
// serial and TCP/IP channels do; it ends when it has sent `total` bytes or
// is cancelled, or fails with `failWith` half way.
class EventDrivenChannel : public OutputChannel
{
public:
    // Each tick adds 16 bytes, capped at the total. A total of 64 goes 16, 32, 48, 64 and ends on
    // the fourth tick, after about 20 ms. A total of 2000 with an error passes its half way mark
    // of 1000 on tick 63, at 1008 bytes, after about 315 ms.
    EventDrivenChannel(qint64 total, OrvoError failWith) : m_total(total), m_failWith(std::move(failWith))
    {
        m_tick.setInterval(5);
        connect(&m_tick, &QTimer::timeout, this, [this] {
            m_done = std::min(m_total, m_done + 16);
            // Progress is reported before the end, so a listener has seen the last count by the
            // time `ended` arrives. The error is tested first: a channel that was given one cannot
            // end as delivered, since the full total is also past the half.
            emit progress(m_done, m_total);
            if (m_failWith && m_done >= m_total / 2)
                end(m_failWith);
            else if (m_done >= m_total)
                end({});
        });
    }
    // Returns at once; the job runs in later timer events, so it advances only while the caller
    // keeps an event loop going. The count starts again at zero for each job.
    void start(const DeliveryOrder &) override
    {
        m_done = 0;
        m_delivering = true;
        m_tick.start();
    }
    // A cancel that comes before the start or after the end does nothing, so a job emits `ended`
    // once.
    void cancel() override
    {
        if (m_delivering)
            end(OrvoError::cancelled());
    }
    bool isDelivering() const override { return m_delivering; }

private:
    // The timer is stopped and the flag cleared before the signal goes out: a slot that runs
    // inside the emit already finds the channel idle, and no further tick can follow the end.
    void end(const OrvoError &error)
    {
        m_tick.stop();
        m_delivering = false;
        emit ended(error, {});
    }
    qint64 m_total;
    OrvoError m_failWith;
    qint64 m_done = 0;
    bool m_delivering = false;
    QTimer m_tick;
};

// A channel whose job fails with the control's message once told to, as
// the TCP/IP channel's does when the printer goes away part way.
class FailsWhenToldChannel : public OutputChannel
{
public:
    // Nothing is sent and no timer runs. The job stays open until cancel() or fail() is called,
    // which lets the test pick the moment of the failure.
    void start(const DeliveryOrder &) override { m_delivering = true; }
    void cancel() override
    {
        if (m_delivering)
            end(OrvoError::cancelled(), {});
    }
    bool isDelivering() const override { return m_delivering; }
    // Ignored unless a job is under way, so a failure that arrives after a cancel does not end the
    // job twice.
    void fail(const OrvoError &error, const QString &message)
    {
        if (m_delivering)
            end(error, message);
    }

private:
    // Clears the flag before emitting, so that whatever the signal sets off sees the job as over.
    void end(const OrvoError &error, const QString &message)
    {
        m_delivering = false;
        emit ended(error, message);
    }
    bool m_delivering = false;
};

// A channel of blocking work (as parallel, file and the spooler are) whose
// job fails with the control's message: the delivery ends, and the message
// shows, inside OrvoComm_Print.
class FailingWorkChannel : public WorkerChannel
{
public:
    FailingWorkChannel(OrvoError error, QString message) : m_error(std::move(error)), m_message(std::move(message)) {}

private:
    // The order is ignored, as the outcome is fixed beforehand. The returned work carries its own
    // copies of the error and the message, so running it reads no member of the channel.
    Work prepare(const DeliveryOrder &) override
    {
        return [error = m_error, message = m_message] { return Ending{error, message}; };
    }
    OrvoError m_error;
    QString m_message;
};

// A loopback port below 32768 (the control's TCP port is 16-bit), bound
// and never listened on: a connection to it is refused, and no other
// program can listen on it while this lives.
class RefusingPort
{
public:
    // Tries up to 200 random ports and stops at the first that binds. A socket that cannot be
    // created ends the search at once. In both cases of failure m_fd stays -1, which the test
    // checks through isBound().
    RefusingPort()
    {
        for (int attempt = 0; attempt < 200 && m_fd < 0; ++attempt) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return;
            // The bound is exclusive, so the result lies between 20000 and 20000 + 12767 = 32767,
            // the largest value a qint16 holds. The test can then compare the port with the
            // control's 16-bit property without a change of sign.
            const auto port = quint16(20000 + QRandomGenerator::global()->bounded(12768));
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(port);
            // A number that cannot be bound, for instance because it is in use, gives its socket
            // back and the loop tries another. Success sets m_fd, which ends the loop.
            if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
                m_fd = fd;
                m_port = port;
            } else {
                ::close(fd);
            }
        }
    }
    ~RefusingPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // As with the FIFO, a copy would close the one descriptor twice, and the port would be free
    // while the other copy still reported it as bound.
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;
    bool isBound() const { return m_fd >= 0; }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

// On an X server: the top-level window that is mapped and above every other
// mapped one, as the server stacks them (no window manager reparents them);
// 0 when it cannot be told.
WId topmostMappedWindow()
{
    // Whatever the program has asked of the server, the server has done.
    QGuiApplication::sync();
    // The server's own tool is asked, since Qt has no call for the stacking order of top-level
    // windows. If it is not installed, waitForFinished() returns false and the answer is 0.
    QProcess tree;
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    if (!tree.waitForFinished(5000) || tree.exitCode() != 0)
        return 0;
    // The children are listed from the top of the stack down.
    static const QRegularExpression child(QStringLiteral("^\\s+(0x[0-9a-f]+) "), QRegularExpression::MultilineOption);
    // A child's line starts with blanks and then its id, so `     0x1a00007 "title"` gives
    // 0x1a00007. Lines that have words in front of an id, such as the one for the root window, do
    // not match.
    QRegularExpressionMatchIterator it = child.globalMatch(QString::fromLocal8Bit(tree.readAllStandardOutput()));
    while (it.hasNext()) {
        const QString id = it.next().captured(1);
        // The list of children does not say which of them are mapped, so they are asked one by one
        // from the top until one is.
        QProcess info;
        info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
        if (!info.waitForFinished(5000) || info.exitCode() != 0)
            return 0;
        // IsViewable means that the window and its ancestors are mapped. The conversion in base 16
        // accepts the 0x in front of the id.
        if (QString::fromLocal8Bit(info.readAllStandardOutput()).contains(QLatin1String("Map State: IsViewable")))
            return WId(id.toULongLong(nullptr, 16));
    }
    // No window has the id 0, so a caller that compares this with a winId() gets a mismatch and
    // not a false success.
    return 0;
}

// Googletest builds a new fixture for each test, so the folder and the queue of dialog answers are
// not shared between tests. A test usually calls open(), sets a destination with printToFile() and
// runs an action with press(), then compares the bytes in the file.
class Window : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running. The device file lies in the folder
    // that main() makes for the whole program, so it outlives a single test and is written empty
    // again before each one.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The port's device is there and empty, as a printer device would be.
        writeWholeFile(mappedParallelDevice(1), {});
    }

    // The product's window with the test's dialogs and no spooler.
    std::unique_ptr<FrmMain> open(FrmMainSetup setup = {}, bool at96Dpi = true)
    {
        // Services that the test supplies are used as they are. Otherwise the system's real
        // channels are kept and just the printer source is replaced by a fixed list with one name,
        // so the tests do not depend on the printers set up on the machine.
        if (!setup.services) {
            OrvoCommServices services = OrvoLink::systemServices();
            services.printers = std::make_shared<FixedPrinterSource>(QStringList{"Kitchen"});
            setup.services = services;
        }
        // The fixture keeps its own reference to the chooser, so a test can queue answers and read
        // the recorded dialogs after the window has taken the setup.
        if (!setup.fileChooser)
            setup.fileChooser = chooser;
        // Set on every call, whatever the test passed in: the file dialog's initial folder is
        // later compared with this one.
        setup.launchFolder = dir.path();
        auto window = std::make_unique<FrmMain>(std::move(setup));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Pixel positions are valid at 96 dpi alone. The scaling test passes false, because it
        // runs at other resolutions as well.
        if (at96Dpi) {
            EXPECT_DOUBLE_EQ(Twips::logicalDpi(window.get()), kTestDpi) << "positions below are for 96 dpi";
        }
        return window;
    }

    template <typename W>
    static W *child(const FrmMain &window, const char *name)
    {
        // Searches the whole tree of the window and checks the type along with the name. It suits
        // names that occur once; for a name that occurs on several tabs, use onTab(), which looks
        // at one page.
        W *w = window.findChild<W *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Clicks a button and waits until its action has ended.
    static OrvoError press(FrmMain &window, const char *button, int timeoutMs = 5000)
    {
        // The spy has to exist before the click, because an action may end while the click is
        // still being handled. For the same reason the list is checked before waiting: wait()
        // looks for a further signal and would run into the timeout.
        QSignalSpy finished(&window, &FrmMain::actionFinished);
        QTest::mouseClick(child<QPushButton>(window, button), Qt::LeftButton);
        if (finished.isEmpty() && !finished.wait(timeoutMs)) {
            ADD_FAILURE() << button << ": the action did not end within " << timeoutMs << " ms";
            return {};
        }
        // The signal carries the action's name at 0 and its error at 1. An action that ended well
        // gives an OrvoError that converts to false, which is why tests write
        // EXPECT_FALSE(press(...)).
        return finished.constFirst().at(1).value<OrvoError>();
    }

    // Points the panel at the output file through its selector and field,
    // as a user would.
    static void printToFile(FrmMain &window, const QString &path)
    {
        // The assertions confirm that the control took over the protocol and then the file name,
        // since the typing goes through its fields. A fatal failure leaves this helper and not the
        // test that called it.
        auto *selector = child<QComboBox>(window, "cmbProtocol");
        retype(selector, QStringLiteral("Print To File"));
        QTest::keyClick(selector, Qt::Key_Tab);
        ASSERT_EQ(window.scmOutput().Protocol(), OC_File);
        retype(child<QLineEdit>(window, "txtOutFile"), path);
        ASSERT_EQ(window.scmOutput().OutputFile(), path);
    }

    // An element of one tab: the panel on "Main" has labels of the same names.
    template <typename W>
    static W *onTab(const FrmMain &window, int tab, const char *name)
    {
        // Looks at the page's direct children and not deeper, so a label of the same name inside
        // the panel cannot be picked up by mistake.
        W *w = window.tabControl()->widget(tab)->findChild<W *>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
        EXPECT_NE(w, nullptr) << name << " on tab " << tab;
        return w;
    }
    // The settings' tabs are counted from 0 without "Main", which has index 0 in the tab control.
    // A setting with tab 0 is thus on index 1, "General".
    static int tabOf(const SettingsCatalogue::Setting &setting) { return int(setting.tab) + 1; }

    // The progress dialog on screen, if any.
    static QProgressDialog *shownProgress(const FrmMain &window)
    {
        // A dialog that exists but is hidden does not count, so the result tells what the user
        // sees at this moment.
        for (QProgressDialog *progress : window.findChildren<QProgressDialog *>()) {
            if (progress->isVisible())
                return progress;
        }
        return nullptr;
    }

    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    // The folder and what the tests put into it are deleted with the fixture, after the test body
    // and its windows are gone.
    QTemporaryDir dir;
    std::shared_ptr<RecordingChooser> chooser = std::make_shared<RecordingChooser>();
};

} // namespace

TEST_F(Window, AfterLoadingShowsTabMainEveryListAtNoChangeAndTheCaptions)
{
    auto window = open();
    QTabWidget *tabs = window->tabControl();
    EXPECT_EQ(tabs->objectName(), QStringLiteral("SSTab1"));
    ASSERT_EQ(tabs->count(), 4);
    const char *titles[] = {"Main", "General", "Characters", "Tickets"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(tabs->tabText(i), QLatin1String(titles[i]));
    EXPECT_EQ(tabs->currentIndex(), 0);

    // The catalogue and settingsLists() have to agree in order, and the assertion on index i in
    // the loop holds them to that. Each list is checked for its entries, its tab and the label
    // that goes with it.
    const auto settings = SettingsCatalogue::settings();
    for (size_t i = 0; i < settings.size(); ++i) {
        SCOPED_TRACE(settings[i].listName);
        QComboBox *list = child<QComboBox>(*window, settings[i].listName);
        ASSERT_EQ(window->settingsLists()[i], list);
        EXPECT_EQ(list->currentText(), QStringLiteral("No Change"));
        EXPECT_FALSE(list->isEditable());
        ASSERT_EQ(list->count(), settings[i].entryCount());
        for (int e = 0; e < list->count(); ++e)
            EXPECT_EQ(list->itemText(e), settings[i].entryText(e));
        // child() has already found the list somewhere in the window; finding the same pointer
        // here proves that it sits directly on the page its catalogue entry names.
        EXPECT_EQ(onTab<QComboBox>(*window, tabOf(settings[i]), settings[i].listName), list);
        EXPECT_EQ(onTab<QLabel>(*window, tabOf(settings[i]), settings[i].labelName)->text(), settings[i].captionText());
    }
    // A few lists spelled out.
    const auto entries = [&](const char *name) {
        QStringList e;
        QComboBox *list = child<QComboBox>(*window, name);
        for (int i = 0; i < list->count(); ++i)
            e << list->itemText(i);
        return e;
    };
    // The loop above compares the lists with the catalogue, so a wrong entry there would pass
    // unseen. These lines hold a few of them against literal values. The count of 42 includes "No
    // Change".
    EXPECT_EQ(entries("cmbPaperWidth"), (QStringList{"No Change", "76mm", "58mm"}));
    EXPECT_EQ(entries("cmbContextCut"), (QStringList{"No Change", "Disable", "Enable"}));
    EXPECT_EQ(entries("cmbCodePage").size(), 42);
    EXPECT_EQ(entries("cmbIntCharSet").last(), QStringLiteral("Legal"));

    EXPECT_EQ(window->windowTitle(), QStringLiteral("Orvo QV318 Setup Utility"));
    EXPECT_EQ(child<QLabel>(*window, "labTitle")->text(), QStringLiteral("Orvo QV318 Setup Utility"));
    EXPECT_EQ(child<QLabel>(*window, "labVersion")->text(), QStringLiteral("Version 1.3"));

    // Shown and hidden elements.
    EXPECT_TRUE(child<QLabel>(*window, "Image1")->isVisible());
    EXPECT_FALSE(child<QLabel>(*window, "Image2")->isVisible());
    EXPECT_FALSE(child<QLabel>(*window, "Label20")->isVisibleTo(window.get()));
    EXPECT_EQ(child<QLabel>(*window, "Label20")->text(), QStringLiteral("Pre-release/Beta version"));
    EXPECT_FALSE(child<QComboBox>(*window, "cmbPrintPosAdj")->isVisibleTo(window.get()));
    EXPECT_FALSE(child<QLabel>(*window, "Label13")->isVisibleTo(window.get()));

    // The panel as the utility hosts it.
    auto *selector = child<QComboBox>(*window, "cmbProtocol");
    QStringList offered;
    for (int i = 0; i < selector->count(); ++i)
        offered << selector->itemText(i);
    // TCP/IP is not offered in the list, yet the selector takes it when it is typed, which the
    // test of the control's messages relies on.
    EXPECT_EQ(offered, (QStringList{"Direct Parallel", "Direct Serial", "Windows Spooler", "Print To File"}));
    EXPECT_EQ(selector->currentText(), QStringLiteral("Direct Parallel"));
    EXPECT_TRUE(child<QWidget>(*window, "frmParallel")->isVisible());
    EXPECT_EQ(window->scmOutput().ParallelPortNum(), 1);
}

// The inner block destroys the first window before the second is made. Anything the second one
// then showed of the list, tab, protocol or file name would have come through stored settings or
// state shared within the program.
TEST_F(Window, NothingOutlivesARun)
{
    {
        auto first = open();
        first->settingsLists()[1]->setCurrentIndex(2);
        first->tabControl()->setCurrentIndex(2);
        first->scmOutput().setProtocol(OC_File);
        first->scmOutput().setOutputFile(path("kept.prn"));
    }
    auto second = open();
    EXPECT_EQ(second->tabControl()->currentIndex(), 0);
    for (QComboBox *list : second->settingsLists())
        EXPECT_EQ(list->currentIndex(), 0) << list->objectName().toStdString();
    EXPECT_EQ(second->scmOutput().Protocol(), OC_DirectParallel);
    EXPECT_EQ(second->scmOutput().OutputFile(), QString());
}

// The comparison is exact, upper and lower case included: "orvo" is treated like the unknown
// "Acme" and shows both pictures. Both labels hold a pixmap in every row, also where one is
// hidden.
TEST_F(Window, TheVendorChoosesThePrinterPicture)
{
    const struct {
        const char *vendor;
        bool image1, image2;
    } rows[] = {{"Orvo", true, false}, {"Tolo", false, true}, {"Acme", true, true}, {"orvo", true, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.vendor);
        FrmMainSetup setup;
        setup.vendorName = QString::fromLatin1(row.vendor);
        auto window = open(std::move(setup));
        EXPECT_EQ(child<QLabel>(*window, "Image1")->isVisible(), row.image1);
        EXPECT_EQ(child<QLabel>(*window, "Image2")->isVisible(), row.image2);
        EXPECT_FALSE(child<QLabel>(*window, "Image1")->pixmap().isNull());
        EXPECT_FALSE(child<QLabel>(*window, "Image2")->pixmap().isNull());
    }
}

// The revision follows the minor number without a dot: 2, 10, 12 gives "Version 2.1012". A
// revision of 0 is left out, so 1, 3, 0 gives "Version 1.3". The function needs no window, hence a
// plain TEST.
TEST(VersionCaption, WritesMajorMinorAndARevisionAboveZero)
{
    const struct {
        ProgramVersion version;
        const char *caption;
    } rows[] = {
        {{1, 3, 0}, "Version 1.3"}, {{1, 3, 7}, "Version 1.37"}, {{2, 10, 12}, "Version 2.1012"}, {{0, 0, 0}, "Version 0.0"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(versionCaption(row.version), QLatin1String(row.caption)) << row.caption;
}

// A twip is 1/1440 inch, so at 96 dpi 15 twips make one pixel. The numbers below are the resulting
// pixels and hold for that resolution alone, which open() checks.
TEST_F(Window, PlacesEveryElementInTwipsFromTheTabControlsCorner)
{
    auto window = open();
    EXPECT_EQ(window->size(), QSize(491, 326));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "a fixed client area";
    EXPECT_EQ(window->tabControl()->geometry(), QRect(0, 0, 491, 325));
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(224, 224, 224));

    // Maps a widget's top left corner through all its parents to the tab control, so elements on a
    // page and elements deeper down are measured from one origin. The size is the widget's own.
    const auto at = [&](QWidget *w) { return QRect(w->mapTo(window->tabControl(), QPoint(0, 0)), w->size()); };
    const struct {
        const char *name;
        QRect rect;
    } mainTab[] = {
        {"Image1", {28, 32, 135, 135}},       {"Image2", {-4, 28, 215, 155}},
        {"labTitle", {200, 32, 277, 25}},     {"labVersion", {200, 56, 261, 13}},
        {"Label20", {192, 96, 289, 33}},      {"scmOutput", {12, 180, 255, 104}},
        {"butDownload", {272, 180, 209, 21}}, {"butPrintSelfTest", {272, 204, 209, 21}},
        {"butPrintFile", {272, 228, 209, 21}}, {"butClose", {372, 288, 109, 25}},
    };
    for (const auto &row : mainTab) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(at(child<QWidget>(*window, row.name)), row.rect);
    }

    const auto settings = SettingsCatalogue::settings();
    // Rows per tab, top to bottom, as the user sees them.
    const QList<QList<const char *>> tabRows = {
        {"cmbFFAction", "cmbPaperWidth", "cmbNESensor", "cmbContextCut", "cmbBufferSize", "cmbASB", "cmbNSB",
         "cmbLoadOnline", "cmbRewinder", "cmbCR"},
        {"cmbZeroStyle", "cmbIntCharSet", "cmbCodePage", "cmb2ColEmu"},
        {"cmbStartPosDetect", "cmbLoadDetect"},
    };
    // Starts at the tab after "Main". The page has to be the current one, since a list on a page
    // that is not shown fails the isVisible() check below.
    for (int t = 0; t < 3; ++t) {
        window->tabControl()->setCurrentIndex(t + 1);
        for (int r = 0; r < tabRows[t].size(); ++r) {
            SCOPED_TRACE(tabRows[t][r]);
            QComboBox *list = child<QComboBox>(*window, tabRows[t][r]);
            // The catalogue is searched by the list's name to learn the name of its label.
            // QLatin1String makes it a comparison of the text; comparing the two pointers would
            // not do.
            const auto setting = std::find_if(settings.begin(), settings.end(), [&](const auto &s) {
                return QLatin1String(s.listName) == QLatin1String(tabRows[t][r]);
            });
            ASSERT_NE(setting, settings.end());
            QLabel *label = onTab<QLabel>(*window, t + 1, setting->labelName);
            // Rows are 24 pixels apart and start at 40. The tenth row of "General" has r = 9 and
            // thus y = 40 + 216 = 256. A change of the row order on screen needs the same change
            // in tabRows.
            EXPECT_EQ(at(label), QRect(8, 40 + 24 * r, 280, 21));
            EXPECT_EQ(at(list), QRect(300, 40 + 24 * r, 181, 21));
            EXPECT_TRUE(label->alignment() & Qt::AlignRight);
            EXPECT_TRUE(list->isVisible());
        }
    }
    // The loop has left the third settings tab open, where these two stand. They are placed like
    // the rest although they are hidden.
    EXPECT_EQ(at(child<QWidget>(*window, "cmbPrintPosAdj")), QRect(328, 292, 153, 21));
    EXPECT_EQ(at(onTab<QWidget>(*window, 3, "Label13")), QRect(8, 292, 313, 21));
    EXPECT_TRUE(onTab<QLabel>(*window, 3, "Label13")->alignment() & Qt::AlignLeft);
}

// Also run with QT_FONT_DPI=144 (a ctest of its own).
TEST_F(Window, ScalesWithTheScreensLogicalDpi)
{
    // The resolution comes from the environment here, so the check for 96 dpi is switched off and
    // the matching row of expectations is looked up instead.
    auto window = open({}, false);
    const qreal dpi = Twips::logicalDpi(window.get());
    const struct {
        qreal dpi;
        QSize client, panel;
        QPoint panelAt;
    } rows[] = {
        {96, {491, 326}, {255, 104}, {12, 180}},
        {144, {737, 489}, {383, 156}, {18, 270}},
    };
    // A resolution without a row skips the test and does not fail it. At 144 dpi the sizes are one
    // and a half times those at 96, with halves rounded up: 491 becomes 736.5 and then 737, and
    // 255 becomes 382.5 and then 383.
    const auto row = std::find_if(std::begin(rows), std::end(rows), [&](const auto &r) { return r.dpi == dpi; });
    if (row == std::end(rows))
        GTEST_SKIP() << "no expectations for " << dpi << " dpi";
    EXPECT_EQ(window->size(), row->client);
    EXPECT_EQ(window->scmOutputPanel()->size(), row->panel);
    // A point is 1/72 inch, so 13.5 points are 18 pixels at 96 dpi and 27 at 144.
    EXPECT_EQ(window->scmOutputPanel()->mapTo(window->tabControl(), QPoint(0, 0)), row->panelAt);
    // The fonts grow with the layout: the same points are more pixels.
    EXPECT_EQ(QFontInfo(child<QWidget>(*window, "labTitle")->font()).pixelSize(), qRound(13.5 * dpi / 72));
}

TEST_F(Window, UsesArialOrItsMetricTwinAndTheTextsColoursAndTooltips)
{
    auto window = open();
    const struct {
        const char *name;
        qreal points;
    } fonts[] = {
        {"labTitle", 13.5}, {"labVersion", 8.25}, {"Label20", 13.5}, {"butDownload", 9.75},
        {"butPrintSelfTest", 9.75}, {"butPrintFile", 9.75}, {"butClose", 9.75},
    };
    struct Checked {
        QString name;
        QFont font;
        qreal points;
    };
    // Gathers the fixed elements and the settings labels in one list, so that a single loop
    // applies the same checks to both. The labels are fetched by tab because the panel repeats
    // their names.
    std::vector<Checked> checked;
    for (const auto &f : fonts)
        checked.push_back({QString::fromLatin1(f.name), child<QWidget>(*window, f.name)->font(), f.points});
    // Every settings label.
    for (const auto &setting : SettingsCatalogue::settings()) {
        checked.push_back({QString::fromLatin1(setting.labelName),
                           onTab<QLabel>(*window, tabOf(setting), setting.labelName)->font(), 9.75});
    }
    for (const auto &[name, font, points] : checked) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(font.bold());
        EXPECT_DOUBLE_EQ(font.pointSizeF(), points);
        // Asks for the family that is really used and not the one requested, as the font system
        // may substitute another. Liberation Sans has the same character widths as Arial, so texts
        // keep their extent with either.
        const QString family = UiFonts::resolvedFamily(font);
        EXPECT_TRUE(family == QLatin1String("Arial") || family == QLatin1String("Liberation Sans"))
            << family.toStdString();
    }

    const struct {
        const char *name;
        QColor colour;
    } colours[] = {{"labTitle", Qt::blue}, {"labVersion", Qt::red}, {"Label20", Qt::magenta}};
    // WindowText is the palette role in which a QLabel draws its text.
    for (const auto &c : colours)
        EXPECT_EQ(child<QLabel>(*window, c.name)->palette().color(QPalette::WindowText), c.colour) << c.name;
    EXPECT_TRUE(child<QLabel>(*window, "Label20")->alignment() & Qt::AlignHCenter);

    const struct {
        const char *name;
        const char *caption;
        const char *toolTip;
    } buttons[] = {
        {"butDownload", "Store Settings", "Click here to write the changed settings to your printer."},
        {"butPrintSelfTest", "Print Self Test Page", "Print a self-test page on your printer."},
        {"butPrintFile", "Print External Data File", "Send a data/print file directly to your printer."},
        {"butClose", "Close", ""},
    };
    for (const auto &b : buttons) {
        auto *button = child<QPushButton>(*window, b.name);
        EXPECT_EQ(button->text(), QLatin1String(b.caption)) << b.name;
        EXPECT_EQ(button->toolTip(), QLatin1String(b.toolTip)) << b.name;
    }

    // The program icon carries its sizes.
    const QList<QSize> sizes = window->windowIcon().availableSizes();
    for (const QSize size : {QSize(16, 16), QSize(32, 32), QSize(48, 48)})
        EXPECT_TRUE(sizes.contains(size)) << size.width();
}

TEST_F(Window, StoreSettingsSendsTheChangedListsInProcessingOrder)
{
    auto window = open();
    const QString out = path("store.prn");
    printToFile(*window, out);

    // The user picks with the keyboard on two tabs: Code Page first, then
    // Paper Width; the job still has Paper Width (order 2) first.
    window->tabControl()->setCurrentIndex(2);
    // The tab is switched before this, since a list on a hidden page cannot take the keyboard
    // focus. One Down moves from "No Change" at index 0 to index 1.
    QComboBox *codePage = child<QComboBox>(*window, "cmbCodePage");
    focusLikeAUser(codePage);
    QTest::keyClick(codePage, Qt::Key_Down);
    ASSERT_EQ(codePage->currentText(), QStringLiteral("Normal"));
    window->tabControl()->setCurrentIndex(1);
    QComboBox *paperWidth = child<QComboBox>(*window, "cmbPaperWidth");
    focusLikeAUser(paperWidth);
    QTest::keyClick(paperWidth, Qt::Key_Down);
    QTest::keyClick(paperWidth, Qt::Key_Down);
    ASSERT_EQ(paperWidth->currentText(), QStringLiteral("58mm"));
    window->tabControl()->setCurrentIndex(0);

    EXPECT_FALSE(press(*window, "butDownload"));
    // The write command closes the job and is sent even when no list has changed: the test of the
    // default parallel port expects that line alone.
    const QByteArray expected = hexBytes("1B 1D 23 2B 32 30 34 30 30 0A 00"   // set 2 0400
                                         "1B 1D 23 2D 33 46 46 30 30 0A 00"   // clear 3 FF00
                                         "1B 1D 23 2B 33 30 30 30 30 0A 00"   // set 3 0000
                                         "1B 1D 23 57 30 30 30 30 30 0A 00"); // write
    EXPECT_TRUE(sameBytes(expected, readWholeFile(out)));
    // The lists keep what they show.
    EXPECT_EQ(paperWidth->currentText(), QStringLiteral("58mm"));

    // Again, unchanged: the same job.
    QFile::remove(out);
    // The file was removed first, so equal bytes prove that the second press built and wrote the
    // complete job again and that the first press did not reset the lists.
    EXPECT_FALSE(press(*window, "butDownload"));
    EXPECT_TRUE(sameBytes(expected, readWholeFile(out)));
}

TEST_F(Window, AButtonPressedWithTheKeyboardHasTheFocusAgainOnceItsActionEnds)
{
    // Disabling the focused button while its action runs moves the focus on
    // to "Close": the next Space would close the window and lose every
    // choice made in it.
    auto window = open();
    printToFile(*window, path("keys.prn"));
    for (const char *name : {"butDownload", "butPrintSelfTest"}) {
        auto *button = child<QPushButton>(*window, name);
        focusLikeAUser(button);
        ASSERT_TRUE(button->hasFocus()) << name;
        // Made anew for each button, so a count of 1 and then 2 belongs to the two presses of this
        // button.
        QSignalSpy finished(window.get(), &FrmMain::actionFinished);
        QTest::keyClick(button, Qt::Key_Space);
        ASSERT_TRUE(!finished.isEmpty() || finished.wait(5000)) << name << ": the action did not end";
        EXPECT_TRUE(button->hasFocus()) << name << ": the focus is on "
                                        << qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                                                  : QStringLiteral("nothing"));
        // Sent to whatever widget has the focus now and not to the button. If the focus had moved
        // to "Close", this key would close the window, as it would for a user.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        EXPECT_TRUE(window->isVisible()) << name << ": the second Space closed the window";
        // It pressed the button again instead.
        EXPECT_TRUE(finished.count() >= 2 || finished.wait(5000)) << name << ": the second Space ran nothing";
    }
}

TEST_F(Window, StoreSettingsGoesToTheParallelPortByDefault)
{
    auto window = open();
    EXPECT_FALSE(press(*window, "butDownload"));
    // With every list at "No Change" the job is the write command alone. It arrives in the file
    // that the device map puts behind port 1, the panel's default.
    EXPECT_TRUE(sameBytes(hexBytes("1B 1D 23 57 30 30 30 30 30 0A 00"), readWholeFile(mappedParallelDevice(1))));
}

// The selected settings play no part here: the job is this one command, without the write command
// that ends a settings job.
TEST_F(Window, PrintSelfTestPageSendsTheSelfTestCommand)
{
    auto window = open();
    const QString out = path("selftest.prn");
    printToFile(*window, out);
    EXPECT_FALSE(press(*window, "butPrintSelfTest"));
    EXPECT_TRUE(sameBytes(hexBytes("1B 3F 0A 00"), readWholeFile(out)));
}

// The three files cover what a text conversion or a zero-terminated string would spoil: all byte
// values including line ends, no bytes at all, and nothing but zero bytes.
TEST_F(Window, PrintExternalDataFileSendsTheFilesBytesUnchanged)
{
    auto window = open();
    const QString out = path("data.prn");
    printToFile(*window, out);

    const struct {
        const char *name;
        QByteArray bytes;
    } rows[] = {{"all.bin", allByteValues()}, {"empty.bin", {}}, {"nul.bin", QByteArray(3, '\0')}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        writeWholeFile(path(row.name), row.bytes);
        QFile::remove(out);
        chooser->answers = {path(row.name)};
        EXPECT_FALSE(press(*window, "butPrintFile"));
        // The file has to exist before its content counts. For the empty data file this tells an
        // empty job that was delivered from one that was not sent.
        ASSERT_TRUE(QFileInfo::exists(out));
        EXPECT_TRUE(sameBytes(row.bytes, readWholeFile(out)));
    }
    // The file-open dialog: no filter, in the launch folder.
    const FileDialogSetup &setup = chooser->opened.constLast();
    EXPECT_EQ(setup.mode, FileDialogSetup::Open);
    EXPECT_TRUE(setup.filter.isEmpty());
    EXPECT_EQ(setup.initialFolder, dir.path());
}

TEST_F(Window, ACancelledFileDialogCallsNothing)
{
    auto window = open();
    const QString out = path("never.prn");
    printToFile(*window, out);
    // A job is left in the control on purpose. If the action touched the control before the dialog
    // was answered, the job would no longer read "kept" afterwards.
    window->scmOutput().OrvoComm_InitialisePrintJob();
    window->scmOutput().OrvoComm_Output("kept");

    MessageBoxWatcher boxes;
    chooser->answers = {std::nullopt};
    // A cancelled dialog still ends the action with actionFinished, and it carries no error.
    // Without the signal press() would report a timeout.
    EXPECT_FALSE(press(*window, "butPrintFile"));
    EXPECT_EQ(chooser->opened.size(), 1);
    EXPECT_EQ(window->scmOutput().printJob(), QByteArray("kept"));
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_TRUE(boxes.seen.isEmpty());
}

TEST_F(Window, AnErrorEndsTheActionInAMessageBoxNamingItAndTheWindowLivesOn)
{
    auto window = open();
    MessageBoxWatcher boxes;

    // A data file that is not there: nothing is sent.
    printToFile(*window, path("out.prn"));
    // The chosen file is read before anything is delivered, so a failure here leaves no output
    // file behind.
    chooser->answers = {path("missing.bin")};
    const OrvoError missing = press(*window, "butPrintFile");
    EXPECT_EQ(missing.number(), OrvoError::FileNotFound);
    EXPECT_FALSE(QFileInfo::exists(path("out.prn")));

    // An output file in a folder that does not exist.
    retype(child<QLineEdit>(*window, "txtOutFile"), path("no/such/folder/out.prn"));
    const OrvoError noFolder = press(*window, "butDownload");
    EXPECT_EQ(noFolder.number(), OrvoError::PathNotFound);

    // No output file at all.
    retype(child<QLineEdit>(*window, "txtOutFile"), QString());
    EXPECT_EQ(press(*window, "butPrintSelfTest").number(), OrvoError::BadFileName);

    // A data file that cannot be read.
    writeWholeFile(path("secret.bin"), "x");
    ::chmod(QFile::encodeName(path("secret.bin")).constData(), 0);
    // Root may read a file whatever its mode, so the step runs only where the system really denies
    // access.
    if (::access(QFile::encodeName(path("secret.bin")).constData(), R_OK) != 0) {
        chooser->answers = {path("secret.bin")};
        EXPECT_EQ(press(*window, "butPrintFile").number(), OrvoError::PermissionDenied);
    }

    // The number of boxes depends on whether the unreadable file could be tested. The texts of the
    // first two are examined, so two are required and not an exact count.
    ASSERT_GE(boxes.seen.size(), 2);
    const MessageBoxWatcher::Seen &first = boxes.seen.at(0);
    EXPECT_EQ(first.objectName, QStringLiteral("ActionError"));
    EXPECT_EQ(first.title, QStringLiteral("Orvo QV318 Setup Utility"));
    // The text is made of the action's caption, a blank line, the error's number and its message.
    // The box is titled with the window's caption.
    EXPECT_TRUE(first.text.startsWith(QStringLiteral("Print External Data File failed.\n\nError 53: ")))
        << first.text.toStdString();
    EXPECT_TRUE(first.text.contains(path("missing.bin"))) << first.text.toStdString();
    EXPECT_EQ(first.buttonCount, 1);
    const MessageBoxWatcher::Seen &second = boxes.seen.at(1);
    EXPECT_TRUE(second.text.startsWith(QStringLiteral("Store Settings failed.\n\nError 76: ")))
        << second.text.toStdString();

    // The window goes on: the next action works.
    retype(child<QLineEdit>(*window, "txtOutFile"), path("after.prn"));
    // Works after several failures in a row, which shows that an error leaves neither the busy
    // state nor disabled buttons behind.
    EXPECT_FALSE(press(*window, "butPrintSelfTest"));
    EXPECT_TRUE(sameBytes(hexBytes("1B 3F 0A 00"), readWholeFile(path("after.prn"))));
    EXPECT_TRUE(child<QPushButton>(*window, "butDownload")->isEnabled());
}

TEST_F(Window, AFifoWhoseWriterSendsNothingEndsAtItsDeadlineWhileTheWindowStaysResponsive)
{
    FrmMainSetup setup;
    // Short enough for a quick test, yet above the 250 ms allowed for the click below: a click
    // that waited for the deadline itself would exceed that limit.
    setup.dataFileStallMs = 300;
    auto window = open(std::move(setup));
    printToFile(*window, path("out.prn"));
    const QString fifo = path("fifo");
    const SilentFifoWriter writer(fifo);
    ASSERT_TRUE(writer.isOpen());

    MessageBoxWatcher boxes;
    int ticks = 0;
    QTimer heartbeat;
    // Counts the event loop's turns. In 300 ms a 10 ms timer can fire about 30 times; the test
    // asks for more than 5, which leaves room for a loaded machine. A read that blocked the window
    // would leave the count near zero.
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
    heartbeat.start(10);
    QSignalSpy finished(window.get(), &FrmMain::actionFinished);
    chooser->answers = {fifo};
    QElapsedTimer clock;
    clock.start();
    // press() would wait for the end, but the state between the click and the end is what is
    // checked here, so the click and the wait are separate steps.
    QTest::mouseClick(child<QPushButton>(*window, "butPrintFile"), Qt::LeftButton);
    // The click returned at once; the read goes on while events run.
    EXPECT_LT(clock.elapsed(), 250);
    EXPECT_TRUE(window->isBusy());
    EXPECT_FALSE(child<QPushButton>(*window, "butDownload")->isEnabled());
    ASSERT_TRUE(finished.wait(5000));
    // The clock started before the click, so the measured time cannot be shorter than the stall
    // limit unless the read gave up early.
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_GT(ticks, 5) << "the window dispatched events while it waited";

    EXPECT_EQ(finished.constFirst().at(1).value<OrvoError>().number(), OrvoError::DeviceTimeout);
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_TRUE(boxes.seen.constFirst().text.startsWith(QStringLiteral("Print External Data File failed.\n\nError 24: ")));
    EXPECT_FALSE(QFileInfo::exists(path("out.prn")));
    EXPECT_TRUE(child<QPushButton>(*window, "butDownload")->isEnabled());
}

TEST_F(Window, ASlowReadShowsProgressAndTheUserCanGiveUpOnIt)
{
    FrmMainSetup setup;
    // Longer than in the test before, so that the progress dialog can appear and be cancelled
    // before the deadline ends the action by itself.
    setup.dataFileStallMs = 1500;
    auto window = open(std::move(setup));
    printToFile(*window, path("out.prn"));
    const QString fifo = path("fifo");
    const SilentFifoWriter writer(fifo);
    ASSERT_TRUE(writer.isOpen());

    MessageBoxWatcher boxes;
    QSignalSpy finished(window.get(), &FrmMain::actionFinished);
    chooser->answers = {fifo};
    QTest::mouseClick(child<QPushButton>(*window, "butPrintFile"), Qt::LeftButton);
    QProgressDialog *progress = nullptr;
    // The assignment inside the condition keeps the dialog that was found, so the next lines use
    // the same one that ended the wait.
    ASSERT_TRUE(processEventsUntil([&] { return (progress = shownProgress(*window)) != nullptr; }));
    EXPECT_TRUE(progress->labelText().contains(QStringLiteral("fifo")));
    QTest::mouseClick(progress->findChild<QPushButton *>(), Qt::LeftButton);
    // No wait comes before this: giving up ends the action within the click. It carries no error,
    // unlike a cancelled delivery, which ends with UserInterrupt.
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished.constFirst().at(1).value<OrvoError>());
    EXPECT_FALSE(window->isBusy());

    // The window goes on while the abandoned read runs out.
    EXPECT_FALSE(press(*window, "butPrintSelfTest"));
    EXPECT_TRUE(sameBytes(hexBytes("1B 3F 0A 00"), readWholeFile(path("out.prn"))));
    // The abandoned read runs out at its deadline; its error is dropped unseen.
    EXPECT_TRUE(processEventsUntil([&] { return window->findChildren<QThread *>().isEmpty(); }, 10000));
    EXPECT_TRUE(boxes.seen.isEmpty());
    EXPECT_EQ(finished.size(), 2);
    EXPECT_TRUE(sameBytes(hexBytes("1B 3F 0A 00"), readWholeFile(path("out.prn"))));
}

TEST_F(Window, ASerialJobShowsProgressAndCanBeCancelled)
{
    // A real serial line: a pty whose far end reads late, or never.
    // The largest serial job, more than the pty takes at once.
    const QByteArray job = QByteArray(32767, 'S');
    writeWholeFile(path("big.bin"), job);
    const struct {
        const char *name;
        bool read;
        bool cancel;
        int endsWith;
    } rows[] = {
        {"read after a while", true, false, OrvoError::None},
        {"never read, cancelled", false, true, OrvoError::UserInterrupt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        PtyPair line;
        FrmMainSetup setup;
        // COM1 is mapped to the pty of this row, so the real serial channel opens it in place of a
        // device.
        OrvoCommServices services = OrvoLink::systemServices({{QStringLiteral("COM1"), line.path()}});
        services.printers = std::make_shared<FixedPrinterSource>();
        setup.services = services;
        auto window = open(std::move(setup));
        auto *selector = child<QComboBox>(*window, "cmbProtocol");
        retype(selector, QStringLiteral("Direct Serial"));
        QTest::keyClick(selector, Qt::Key_Tab);
        ASSERT_EQ(window->scmOutput().Protocol(), OC_DirectSerial);
        if (row.read)
            line.startReading(job.size(), 20000, 1500);

        MessageBoxWatcher boxes;
        QSignalSpy finished(window.get(), &FrmMain::actionFinished);
        bool progressShown = false;
        QTimer look;
        // This timer runs during the delivery because the window goes on dispatching events while
        // it sends. The maximum tells the delivery's dialog, which counts the job's 32767 bytes,
        // from one shown for reading the file.
        QObject::connect(&look, &QTimer::timeout, [&] {
            QProgressDialog *progress = shownProgress(*window);
            if (!progress)
                return;
            // The sending job's progress, in bytes of the whole job.
            if (progress->maximum() == int(job.size()))
                progressShown = true;
            // Waits for a value above zero, so the cancel hits a job that has already sent part of
            // its bytes and not one that has yet to begin.
            if (row.cancel && progress->value() > 0)
                QTest::mouseClick(progress->findChild<QPushButton *>(), Qt::LeftButton);
        });
        look.start(20);
        chooser->answers = {path("big.bin")};
        QTest::mouseClick(child<QPushButton>(*window, "butPrintFile"), Qt::LeftButton);
        ASSERT_TRUE(finished.size() == 1 || finished.wait(20000));
        look.stop();
        EXPECT_TRUE(progressShown);
        EXPECT_EQ(finished.constFirst().at(1).value<OrvoError>().number(), row.endsWith);
        // A cancel is the user's own wish: it ends with UserInterrupt but opens no error box.
        EXPECT_TRUE(boxes.seen.isEmpty());
        EXPECT_FALSE(window->isBusy());
        if (row.read) {
            const QByteArray received = line.received();
            EXPECT_TRUE(received == job) << received.size() << " bytes came";
        }
    }
}

// The rows are sized for the channel's 16 bytes per tick: 64 is over in four ticks, 2000 with an
// error stops just past half, and 1 << 30 would take days, so only the cancel can end it.
TEST_F(Window, AJobSentInEventsShowsProgressAndCanBeCancelled)
{
    const struct {
        const char *name;
        qint64 total;
        OrvoError failWith;
        bool cancel;
        int endsWith;
        bool box;
    } rows[] = {
        {"delivered", 64, {}, false, OrvoError::None, false},
        {"cancelled by the user", 1 << 30, {}, true, OrvoError::UserInterrupt, false},
        {"failed half way", 2000, {OrvoError::DeviceTimeout, "Device timeout: the line stopped"}, false,
         OrvoError::DeviceTimeout, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        FrmMainSetup setup;
        // The factory ignores the protocol number and gives the same kind of channel for each. It
        // refers to `row`, which outlives the window made in this pass of the loop.
        setup.services = OrvoCommServices{std::make_shared<FixedPrinterSource>(), [&](qint32) {
                                              return std::make_unique<EventDrivenChannel>(row.total, row.failWith);
                                          }, {}};
        auto window = open(std::move(setup));
        MessageBoxWatcher boxes;
        QSignalSpy finished(window.get(), &FrmMain::actionFinished);
        // The print waits for its job with events dispatched: the window is
        // busy meanwhile, its progress dialog shows, and its Cancel works.
        bool sawBusy = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // The flag is kept once set, because the window is idle again by the time it is
            // checked.
            sawBusy = sawBusy || window->isBusy();
            QProgressDialog *progress = shownProgress(*window);
            if (!row.cancel || !progress)
                return;
            // Stopped before the click, so that a later tick does not press Cancel a second time
            // while the first press is being handled.
            watch.stop();
            EXPECT_GT(progress->maximum(), 0);
            EXPECT_GT(progress->value(), 0);
            QTest::mouseClick(progress->findChild<QPushButton *>(), Qt::LeftButton);
        });
        watch.start(5);
        QTest::mouseClick(child<QPushButton>(*window, "butPrintSelfTest"), Qt::LeftButton);
        ASSERT_TRUE(finished.size() == 1 || finished.wait(10000));
        EXPECT_TRUE(sawBusy);
        EXPECT_EQ(finished.constFirst().at(0).toString(), QStringLiteral("Print Self Test Page"));
        EXPECT_EQ(finished.constFirst().at(1).value<OrvoError>().number(), row.endsWith);
        EXPECT_EQ(boxes.seen.size(), row.box ? 1 : 0);
        if (row.box) {
            EXPECT_TRUE(boxes.seen.constFirst().text.startsWith(
                QStringLiteral("Print Self Test Page failed.\n\nError 24: ")));
        }
        EXPECT_FALSE(window->isBusy());
        EXPECT_TRUE(child<QPushButton>(*window, "butPrintSelfTest")->isEnabled());
        // The dialog may go a little after the action's end, so events are run until it has
        // disappeared.
        EXPECT_TRUE(processEventsUntil([&] { return shownProgress(*window) == nullptr; }));
    }
}

TEST_F(Window, TheControlsMessageOfAFailedPrintIsOnTopAndTheProgressDialogGone)
{
    // The box of the control's message holds the input until it is closed,
    // so nothing may cover it, whenever the delivery fails: inside
    // OrvoComm_Print (blocking work, or a job sent in events as serial
    // ones are) or after it has returned (TCP/IP), before or after the
    // progress dialog has shown.
    enum class Failure { RefusedTcpIp, InsideThePrint, WhileTheProgressShows };
    const struct {
        const char *name;
        Failure failure;
        qint32 protocol;
        const char *message;
        int endsWith;
    } rows[] = {
        {"a TCP/IP printer that refuses the connection", Failure::RefusedTcpIp, OC_TCPIP, "TCP/IP Error!", 10061},
        {"blocking work that fails inside the print", Failure::InsideThePrint, OC_DirectParallel,
         "Open Printer Error!", OrvoError::DeviceIoError},
        {"a job sent in events inside the print that fails once the progress dialog shows",
         Failure::WhileTheProgressShows, OC_DirectSerial, "Open Printer Error!", OrvoError::DeviceIoError},
        {"a TCP/IP job that fails once the progress dialog shows", Failure::WhileTheProgressShows, OC_TCPIP,
         "TCP/IP Error!", OrvoError::DeviceIoError},
    };
    const bool onX11 = QGuiApplication::platformName() == QLatin1String("xcb");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const OrvoError failure{OrvoError::DeviceIoError, QStringLiteral("Device I/O error: the printer went away")};
        // Points to the channel the factory made last, which the window's control owns. It stays
        // null in the rows that do not use this kind of channel, and the timer below tests for
        // that.
        FailsWhenToldChannel *told = nullptr;
        FrmMainSetup setup;
        if (row.failure != Failure::RefusedTcpIp) {
            const ChannelFactory channels = [&](qint32) -> std::unique_ptr<OutputChannel> {
                if (row.failure == Failure::InsideThePrint)
                    return std::make_unique<FailingWorkChannel>(failure, QString::fromLatin1(row.message));
                auto channel = std::make_unique<FailsWhenToldChannel>();
                told = channel.get();
                return channel;
            };
            setup.services = OrvoCommServices{std::make_shared<FixedPrinterSource>(), channels, {}};
        }
        auto window = open(std::move(setup));
        // Lives to the end of the pass, so the port stays taken and goes on refusing for as long
        // as the job may try it.
        RefusingPort refusing;
        if (row.failure == Failure::RefusedTcpIp) {
            // As a user chooses it: typed into the selector, then the
            // printer's address and a port that refuses.
            ASSERT_TRUE(refusing.isBound());
            auto *selector = child<QComboBox>(*window, "cmbProtocol");
            retype(selector, QStringLiteral("TCP/IP"));
            QTest::keyClick(selector, Qt::Key_Tab);
            ASSERT_EQ(window->scmOutput().Protocol(), OC_TCPIP);
            retype(child<QLineEdit>(*window, "txtPrinterIP"), QStringLiteral("127.0.0.1"));
            retype(child<QLineEdit>(*window, "txtTCPPort"), QString::number(refusing.port()));
            ASSERT_EQ(window->scmOutput().TCPPort().value(), qint16(refusing.port()));
        } else {
            window->scmOutput().setProtocol(row.protocol);
        }

        // Each box is looked at as it opens and kept open until the window's
        // progress dialog would have shown, then closed.
        struct Seen {
            QString text;
            bool overTheWindow;
        };
        // MessageBoxWatcher would close a box as soon as it saw it. Here a box has to stay open
        // for a while to show whether something comes up over it, so the test does its own
        // watching.
        QList<Seen> boxes;
        bool progressShown = false;
        bool progressWithTheBox = false;
        bool progressOverTheBox = false;
        bool boxOnTop = true;
        QMessageBox *held = nullptr;
        QTimer later;
        later.setSingleShot(true);
        // A coarse timer may fire up to 5 percent early, which could be before the window's own
        // timer. A precise one does not fire ahead of its time.
        later.setTimerType(Qt::PreciseTimer);
        QObject::connect(&later, &QTimer::timeout, [&] {
            // Started once the box showed, so after the window's own delay
            // began: the window's timer has run by now.
            progressOverTheBox = progressOverTheBox || shownProgress(*window) != nullptr;
            // The stacking order can be asked of an X server alone. On other platforms boxOnTop
            // keeps its initial true and the check at the end says nothing.
            if (onX11)
                boxOnTop = boxOnTop && topmostMappedWindow() == held->winId();
            // `held` is cleared before the click, so no pointer to a closed box is kept and a
            // second box would be noticed as a new one.
            std::exchange(held, nullptr)->button(QMessageBox::Ok)->click();
        });
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            QProgressDialog *progress = shownProgress(*window);
            // Acts on the first sight of the dialog, so the channel is told to fail once, while
            // the dialog is on screen.
            if (progress && !progressShown) {
                progressShown = true;
                // From the event loop: the box that follows runs its own
                // loop, in which this timer must go on looking.
                if (told) {
                    QMetaObject::invokeMethod(
                        told, [&] { told->fail(failure, QString::fromLatin1(row.message)); }, Qt::QueuedConnection);
                }
            }
            // The progress dialog can be the active modal window as well; the cast gives null for
            // it. A box that is already held is passed over, so each is recorded once although the
            // timer looks every 5 ms.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box == held)
                return;
            held = box;
            // Without this mark the guard in main() could count the box as unexpected, fail the
            // test and close it before the delay has passed.
            box->setProperty(kHeldByTest, true);
            boxes << Seen{box->text(), box->parentWidget() == window.get()};
            // Taken at the moment the box is first seen; progressOverTheBox covers the time after
            // that, until the box is closed.
            progressWithTheBox = progressWithTheBox || progress != nullptr;
            later.start(FrmMain::progressAfterMs);
        });
        look.start(5);
        QSignalSpy finished(window.get(), &FrmMain::actionFinished);
        QTest::mouseClick(child<QPushButton>(*window, "butPrintSelfTest"), Qt::LeftButton);
        ASSERT_TRUE(finished.size() == 1 || finished.wait(10000));
        look.stop();

        // One box: the control's message over the window, and nothing
        // else on screen with it or over it.
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes.constFirst().text, QString::fromLatin1(row.message));
        EXPECT_TRUE(boxes.constFirst().overTheWindow);
        EXPECT_EQ(finished.constFirst().at(1).value<OrvoError>().number(), row.endsWith);
        // The dialog has to show in the two rows that wait for it and in neither of the others,
        // where the failure comes before its delay is over.
        EXPECT_EQ(row.failure == Failure::WhileTheProgressShows, progressShown);
        EXPECT_FALSE(progressWithTheBox) << "the progress dialog was on screen with the box";
        EXPECT_FALSE(progressOverTheBox) << "the progress dialog showed while the box was open";
        EXPECT_TRUE(boxOnTop) << "another window was mapped above the box on the X server";
        EXPECT_FALSE(window->isBusy());
        EXPECT_EQ(shownProgress(*window), nullptr);
    }
}

// showMessage() returns once the box is closed, and the watcher closes it. The watcher therefore
// has to exist before the call, and the one entry can be checked right after it.
TEST_F(Window, TheControlsOwnMessagesAreBoxesWithTheLibrarysCaptionAndNoIcon)
{
    auto window = open();
    MessageBoxWatcher boxes;
    window->scmOutput().messageSink().showMessage(QStringLiteral("Open Printer Error!"));
    ASSERT_EQ(boxes.seen.size(), 1);
    // The caption is the library's and not the window's, which tells the control's own messages
    // from the boxes in which the window reports a failed action.
    EXPECT_EQ(boxes.seen.constFirst().title, QStringLiteral("OrvoLink"));
    EXPECT_EQ(boxes.seen.constFirst().text, QStringLiteral("Open Printer Error!"));
    EXPECT_EQ(boxes.seen.constFirst().icon, QMessageBox::NoIcon);
    EXPECT_EQ(boxes.seen.constFirst().buttonCount, 1);
}

// The window is owned by the test's pointer, so it can still be asked for its visibility after it
// has closed.
TEST_F(Window, CloseClosesTheWindow)
{
    auto window = open();
    QTest::mouseClick(child<QPushButton>(*window, "butClose"), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
}
