// The connection panel as a user and a host meet it: its layout in twips,
// its texts, the two-way binding of every field with the control's settings,
// the selector's Click and Validate through real key and focus events, the
// dialog that picks the output file, a size that no resize changes, and the
// colours of each appearance.
#include "enumerations.h"
#include "orvocomm.h"
#include "orvocommpanel.h"
#include "printersource.h"
#include "twips.h"
#include "uifonts.h"
#include "widgettestsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A printer source that counts how often the spooler is asked.
class CountingPrinters : public PrinterSource
{
public:
    explicit CountingPrinters(QStringList names) : m_names(std::move(names)) {}
    Result<QStringList> printerNames() const override
    {
        ++calls;
        return m_names;
    }
    // Mutable because printerNames() is const and still has to count.
    mutable int calls = 0;

private:
    QStringList m_names;
};

// Gives each test a fresh control and a panel bound to it, shown in a host window. Tests change
// settings through the control and act as the user through the panel's child widgets, found by
// object name.
class Panel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fixture keeps its own pointer to the source it hands to the control, so tests can
        // read how often it was asked.
        printers = std::make_shared<CountingPrinters>(QStringList{"Kitchen", "Front Desk", "Bar"});
        control = std::make_unique<OrvoComm>(printers);
        host = std::make_unique<QWidget>();
        panel = new OrvoCommPanel(*control, host.get(), chooser);
        host->resize(400, 200);
        host->show();
        // Focus, key events and the isVisible() checks need a window that is really shown, so
        // nothing goes on before it is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        // At 96 dpi a pixel is 1440 / 96 = 15 twips. At another resolution the pixel positions in
        // the tests would not hold.
        ASSERT_DOUBLE_EQ(Twips::logicalDpi(panel), kTestDpi) << "positions below are for 96 dpi";
    }

    // Finds a child by type and object name. A missing one is recorded as a failure and comes back
    // as null, so a test that should carry on has to check the result, as the layout test does.
    template <typename W>
    W *child(const char *name) const
    {
        W *w = panel->findChild<W *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    std::shared_ptr<CountingPrinters> printers;
    std::shared_ptr<RecordingChooser> chooser = std::make_shared<RecordingChooser>();
    // Declared before host, so it is destroyed after it: the panel refers to this control and goes
    // away with the host.
    std::unique_ptr<OrvoComm> control;
    std::unique_ptr<QWidget> host;
    // Owned by host as its child widget; deleting it here as well would delete it twice.
    OrvoCommPanel *panel = nullptr;
};

// The order matters: a frame's index is the code of the protocol it belongs to, which
// ShowsOneFrameAtATimeAsTheProtocolSays relies on.
const char *const kFrames[] = {"frmParallel", "frmSerial", "frmTCP", "frmSpooler", "frmFileOutput"};

} // namespace

TEST_F(Panel, LaysOutEveryElementInTwipsAtFifteenToThePixel)
{
    // Positions in pixels at 96 dpi, relative to each element's container.
    const struct {
        const char *name;
        // Left, top, width and height. In twips each number is 15 times as large: "Label6", 117
        // pixels wide, is 1755 twips wide.
        QRect rect;
    } rows[] = {
        {"Label6", {4, 4, 117, 21}},        {"cmbProtocol", {116, 4, 133, 21}},
        {"frmParallel", {4, 24, 245, 71}},  {"frmSerial", {4, 24, 245, 71}},
        {"frmTCP", {4, 24, 245, 71}},       {"frmSpooler", {4, 24, 245, 75}},
        {"frmFileOutput", {4, 24, 245, 75}}, {"picLPTBacking", {32, 12, 189, 53}},
        {"OptPar1", {0, 0, 97, 17}},        {"OptPar2", {0, 24, 97, 17}},
        {"OptPar3", {112, 0, 73, 17}},      {"OptPar4", {112, 24, 61, 17}},
        {"Label8", {8, 8, 65, 17}},         {"txtComPort", {8, 24, 49, 21}},
        {"Label1", {100, 8, 65, 17}},       {"comBaud", {164, 4, 81, 21}},
        {"Label2", {100, 29, 60, 17}},      {"cmbDataBits", {164, 26, 81, 21}},
        {"Label3", {100, 50, 57, 17}},      {"cmbParity", {164, 48, 81, 21}},
        {"Label4", {32, 14, 97, 17}},       {"txtPrinterIP", {124, 12, 89, 19}},
        {"Label5", {32, 38, 97, 17}},       {"txtTCPPort", {124, 36, 89, 19}},
        {"lstPrinterList", {2, 4, 241, 69}}, {"Label7", {12, 12, 97, 17}},
        {"txtOutFile", {12, 28, 201, 19}},  {"butSelectFile", {212, 28, 21, 21}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QWidget *w = child<QWidget>(row.name);
        ASSERT_NE(w, nullptr);
        // geometry() is relative to the parent widget, so a row is right only with the right
        // parent; the parent checks after the loop cover the nested containers.
        EXPECT_EQ(w->geometry(), row.rect);
    }
    // 3825 by 1560 twips at 15 to the pixel.
    EXPECT_EQ(panel->size(), QSize(255, 104));
    EXPECT_EQ(child<QFrame>("picLPTBacking")->parentWidget()->objectName(), QStringLiteral("frmParallel"));
    EXPECT_EQ(child<QWidget>("OptPar3")->parentWidget()->objectName(), QStringLiteral("picLPTBacking"));
    EXPECT_EQ(child<QWidget>("butSelectFile")->parentWidget()->objectName(), QStringLiteral("frmFileOutput"));
    for (const char *frame : kFrames)
        EXPECT_EQ(child<QFrame>(frame)->frameShape(), QFrame::NoFrame) << frame;
}

TEST_F(Panel, ShowsItsTextsTooltipAndFixedLists)
{
    const struct {
        const char *name;
        const char *text;
    } labels[] = {
        {"Label6", "Communication:"}, {"Label8", "Port Number"}, {"Label1", "Baud Rate"},
        {"Label2", "Data Bits"},      {"Label3", "Parity"},      {"Label4", "Printer IP Address"},
        {"Label5", "Port"},           {"Label7", "Output File:"},
    };
    for (const auto &l : labels)
        EXPECT_EQ(child<QLabel>(l.name)->text(), QLatin1String(l.text)) << l.name;
    for (int i = 1; i <= 4; ++i) {
        const QByteArray name = "OptPar" + QByteArray::number(i);
        EXPECT_EQ(child<QRadioButton>(name.constData())->text(), QStringLiteral("LPT%1:").arg(i));
    }

    // Collects the texts in list order, so the comparisons below catch a wrong order or an extra
    // entry as well as a wrong text.
    const auto entries = [](const QComboBox *list) {
        QStringList e;
        for (int i = 0; i < list->count(); ++i)
            e << list->itemText(i);
        return e;
    };
    // The order is part of the contract, because the control's settings are positions in these
    // lists: one step up from "19200" must give the setting one lower, "14400".
    EXPECT_EQ(entries(child<QComboBox>("comBaud")),
              (QStringList{"1200", "2400", "9600", "14400", "19200", "38400"}));
    EXPECT_EQ(entries(child<QComboBox>("cmbDataBits")), (QStringList{"8", "7"}));
    EXPECT_EQ(entries(child<QComboBox>("cmbParity")), (QStringList{"None", "Odd", "Even"}));
    for (const char *fixed : {"comBaud", "cmbDataBits", "cmbParity"})
        EXPECT_FALSE(child<QComboBox>(fixed)->isEditable()) << fixed;

    QComboBox *selector = child<QComboBox>("cmbProtocol");
    EXPECT_TRUE(selector->isEditable());
    EXPECT_EQ(selector->toolTip(), QStringLiteral("Select the correct communication protocol."));
    // Without any Show flag set by the test, just these two protocols are offered; the spooler,
    // TCP/IP and file output have to be switched on.
    EXPECT_EQ(entries(selector), (QStringList{"Direct Parallel", "Direct Serial"}));
    EXPECT_EQ(selector->currentText(), QStringLiteral("Direct Parallel"));

    const QFont bold = child<QLabel>("Label6")->font();
    EXPECT_TRUE(bold.bold());
    // 9.75 points are 9.75 * 96 / 72 = 13 pixels at 96 dpi.
    EXPECT_DOUBLE_EQ(bold.pointSizeF(), 9.75);
    // Which family is used depends on the fonts of the machine, so the resolved one may be any of
    // the three.
    EXPECT_TRUE((QStringList{"MS Sans Serif", "Arial", "Liberation Sans"}).contains(UiFonts::resolvedFamily(bold)))
        << UiFonts::resolvedFamily(bold).toStdString();
    EXPECT_EQ(child<QListWidget>("lstPrinterList")->selectionMode(), QAbstractItemView::SingleSelection);
}

TEST_F(Panel, ShowsOneFrameAtATimeAsTheProtocolSays)
{
    // Begins with a protocol other than the initial Direct Parallel, so the first step is already
    // a change. The 7 is no protocol's code: it equals no index from 0 to 4, and every frame must
    // be hidden.
    for (const qint32 code : std::initializer_list<qint32>{OC_DirectSerial, OC_TCPIP, OC_Spooler, OC_File, OC_DirectParallel, 7}) {
        SCOPED_TRACE(code);
        control->setProtocol(code);
        for (int f = 0; f < 5; ++f)
            EXPECT_EQ(child<QFrame>(kFrames[f])->isVisible(), f == code) << kFrames[f];
    }
}

TEST_F(Panel, PropertyLetsShowAtOnceAndUserEditsChangeTheSettings)
{
    control->setShowTCPIP(true);
    control->setShowFileOutput(true);

    // Text fields: a let shows in the field, typing changes the setting.
    const struct {
        // For each field: `let` changes the setting through the control, `shown` is what the field
        // must then display, `typed` is entered by the user, and `get` reads the setting back as
        // text. The -1 for the TCP port shows that a let is displayed as it was given.
        const char *field;
        qint32 protocol;
        std::function<void()> let;
        QString shown;
        QString typed;
        std::function<QString()> get;
    } fields[] = {
        {"txtComPort", OC_DirectSerial, [&] { control->setSerialPortNum(7); }, "7", "12",
         [&] { return QString::number(control->SerialPortNum().value()); }},
        {"txtPrinterIP", OC_TCPIP, [&] { control->setPrinterIP("10.1.2.3"); }, "10.1.2.3", "192.168.7.9",
         [&] { return control->PrinterIP(); }},
        {"txtTCPPort", OC_TCPIP, [&] { control->setTCPPort(-1); }, "-1", "9101",
         [&] { return QString::number(control->TCPPort().value()); }},
        {"txtOutFile", OC_File, [&] { control->setOutputFile("/tmp/a.prn"); }, "/tmp/a.prn", "/tmp/b.dmo",
         [&] { return control->OutputFile(); }},
    };
    for (const auto &f : fields) {
        SCOPED_TRACE(f.field);
        // Brings up the frame that holds the field, because a hidden field can't take the focus
        // for typing.
        control->setProtocol(f.protocol);
        QLineEdit *field = child<QLineEdit>(f.field);
        f.let();
        EXPECT_EQ(field->text(), f.shown);
        retype(field, f.typed);
        EXPECT_EQ(f.get(), f.typed);
    }

    // A field holding text that is no number: the get fails, the field keeps it.
    control->setProtocol(OC_DirectSerial);
    // The setting is read from the field's text: the text stays as typed, and it is the get that
    // reports the type mismatch.
    retype(child<QLineEdit>("txtComPort"), QStringLiteral("abc"));
    EXPECT_EQ(control->SerialPortNum().error().number(), OrvoError::TypeMismatch);
    EXPECT_EQ(child<QLineEdit>("txtComPort")->text(), QStringLiteral("abc"));

    // Fixed lists: a let selects, a pick by keyboard moves the setting.
    const struct {
        const char *list;
        std::function<OrvoError(qint32)> let;
        std::function<qint32()> get;
        // At least 1, since the test moves one entry up from here and expects position - 1.
        qint32 position;
        QString shown;
    } lists[] = {
        {"comBaud", [&](qint32 p) { return control->setBaudRate(p); }, [&] { return control->BaudRate(); }, OC_19200, "19200"},
        {"cmbDataBits", [&](qint32 p) { return control->setDataBits(p); }, [&] { return control->DataBits(); }, OC_DATABITS_7, "7"},
        {"cmbParity", [&](qint32 p) { return control->setParity(p); }, [&] { return control->Parity(); }, OC_PARITY_ODD, "Odd"},
    };
    for (const auto &l : lists) {
        SCOPED_TRACE(l.list);
        QComboBox *list = child<QComboBox>(l.list);
        // The let returns an error object that tests true when something went wrong, so
        // ASSERT_FALSE means the value was accepted.
        ASSERT_FALSE(l.let(l.position));
        EXPECT_EQ(list->currentText(), l.shown);
        focusLikeAUser(list);
        // One entry up: from OC_19200 the list moves to "14400", and the control must report the
        // position one lower.
        QTest::keyClick(list, Qt::Key_Up);
        EXPECT_EQ(l.get(), l.position - 1);
        // -1 is a valid let that leaves nothing selected.
        ASSERT_FALSE(l.let(-1));
        EXPECT_EQ(list->currentIndex(), -1);
    }

    // The parallel options: one group, and none at all is possible.
    control->setProtocol(OC_DirectParallel);
    control->setParallelPortNum(3);
    EXPECT_TRUE(child<QRadioButton>("OptPar3")->isChecked());
    QTest::mouseClick(child<QRadioButton>("OptPar2"), Qt::LeftButton);
    EXPECT_EQ(control->ParallelPortNum(), 2);
    EXPECT_FALSE(child<QRadioButton>("OptPar3")->isChecked());
    // There is no fifth option, so all four are unchecked and the get gives 0 rather than 5.
    control->setParallelPortNum(5);
    for (int i = 1; i <= 4; ++i)
        EXPECT_FALSE(child<QRadioButton>(("OptPar" + QByteArray::number(i)).constData())->isChecked()) << i;
    EXPECT_EQ(control->ParallelPortNum(), 0);
}

TEST_F(Panel, ThePrinterListIsFetchedWhenShownAndItsSelectionIsTheSpoolPrinter)
{
    control->setShowSpooler(true);
    // Offered but not shown: the spooler is not asked yet.
    EXPECT_EQ(printers->calls, 0);
    control->setProtocol(OC_Spooler);
    // Showing the spooler frame is what asks for the printers, and it asks once.
    EXPECT_EQ(printers->calls, 1);
    QListWidget *list = child<QListWidget>("lstPrinterList");
    ASSERT_EQ(list->count(), 3);
    EXPECT_TRUE(list->selectedItems().isEmpty());

    control->setSpoolPrinter(QStringLiteral("Front Desk"));
    // Stops here if nothing is selected, since constFirst() below needs a list that is not empty.
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->selectedItems().constFirst()->text(), QStringLiteral("Front Desk"));

    // The rectangle is in the coordinates of the list's viewport, so the click goes to the
    // viewport and not to the list widget itself. Row 2 is "Bar", the third name from SetUp.
    const QRect bar = list->visualItemRect(list->item(2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, bar.center());
    EXPECT_EQ(control->SpoolPrinter(), QStringLiteral("Bar"));

    // Any Show flag refills the list, which clears the chosen printer.
    control->setShowTCPIP(false);
    EXPECT_EQ(printers->calls, 2);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_EQ(control->SpoolPrinter(), QString());
}

TEST_F(Panel, TheSelectorFollowsTheShowFlags)
{
    const struct {
        // In the order in which the selector lists them, with the spooler ahead of TCP/IP. The
        // control is shared by the rows, so each row sets all five flags.
        bool parallel, serial, spooler, tcp, file;
        QStringList entries;
    } rows[] = {
        {true, true, true, false, true, {"Direct Parallel", "Direct Serial", "Windows Spooler", "Print To File"}},
        {true, true, true, true, true, {"Direct Parallel", "Direct Serial", "Windows Spooler", "TCP/IP", "Print To File"}},
        {false, false, false, false, false, {}},
    };
    QComboBox *selector = child<QComboBox>("cmbProtocol");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.entries.join(QLatin1Char(',')).toStdString());
        control->setShowDirectParallel(row.parallel);
        control->setShowDirectSerial(row.serial);
        control->setShowSpooler(row.spooler);
        control->setShowTCPIP(row.tcp);
        control->setShowFileOutput(row.file);
        QStringList shown;
        for (int i = 0; i < selector->count(); ++i)
            shown << selector->itemText(i);
        EXPECT_EQ(shown, row.entries);
        // The current protocol's text, offered or not.
        EXPECT_EQ(selector->currentText(), QStringLiteral("Direct Parallel"));
    }
}

TEST_F(Panel, ValidateTakesAnExactTypedProtocolWhenTheFocusMovesOn)
{
    // TCP/IP is deliberately absent from the offered protocols here: the first row shows that its
    // exact text is taken all the same.
    control->setShowSpooler(true);
    control->setShowFileOutput(true);
    QComboBox *selector = child<QComboBox>("cmbProtocol");
    QLineEdit *next = child<QLineEdit>("txtOutFile");

    const struct {
        QString typed;
        qint32 protocol;  // after the focus has moved on
        int frame;
        QString text;
        const char *focusTo;  // the next element in the shown frame
    } rows[] = {
        {"TCP/IP", OC_TCPIP, OC_TCPIP, "TCP/IP", "txtPrinterIP"},
        {"Print To File", OC_File, OC_File, "Print To File", "txtOutFile"},
        // Letter case counts: nothing changes, the typed text stays.
        {"tcp/ip", OC_DirectSerial, OC_DirectSerial, "tcp/ip", "txtComPort"},
        {"print to file", OC_DirectSerial, OC_DirectSerial, "print to file", "txtComPort"},
        {"Print", OC_DirectSerial, OC_DirectSerial, "Print", "txtComPort"},
        {"Serial", OC_DirectSerial, OC_DirectSerial, "Serial", "txtComPort"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.typed.toStdString());
        // Puts every row back on the serial protocol, so a row that expects no change can't pass
        // on what the row before it left.
        control->setProtocol(OC_DirectSerial);
        retype(selector, row.typed);
        // Typing alone selects nothing.
        EXPECT_EQ(control->Protocol(), OC_DirectSerial);
        // The typed text reaches the panel's state at once, while the protocol waits for the focus
        // to leave.
        EXPECT_EQ(control->panel().protocolText, row.typed);
        QTest::keyClick(selector, Qt::Key_Tab);
        EXPECT_FALSE(selector->hasFocus()) << "Validate never keeps the focus";
        // The focus lands in the frame that belongs to the new protocol: after "TCP/IP", typed
        // while the serial frame was up, it is on txtPrinterIP. The frame therefore has to be
        // switched before the next element is chosen.
        EXPECT_EQ(QApplication::focusWidget(), child<QWidget>(row.focusTo));
        EXPECT_EQ(control->Protocol(), row.protocol);
        EXPECT_EQ(control->panel().visibleFrame(), row.frame);
        EXPECT_EQ(selector->currentText(), row.text);
    }

    // The focus moved by a click on another element validates too.
    control->setProtocol(OC_DirectParallel);
    retype(selector, QStringLiteral("Direct Serial"));
    next->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(control->Protocol(), OC_DirectSerial);
    EXPECT_TRUE(child<QFrame>("frmSerial")->isVisible());
}

TEST_F(Panel, ClickStoresThePickedProtocolAndShowsItsFrame)
{
    control->setShowSpooler(true);
    control->setShowFileOutput(true);
    QComboBox *selector = child<QComboBox>("cmbProtocol");
    focusLikeAUser(selector);

    // Down from "Direct Parallel": each step is a pick.
    const struct {
        qint32 protocol;
        const char *frame;
        QString text;
    } steps[] = {
        {OC_DirectSerial, "frmSerial", "Direct Serial"},
        {OC_Spooler, "frmSpooler", "Windows Spooler"},
        {OC_File, "frmFileOutput", "Print To File"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.frame);
        // The steps build on each other: each Down starts from the entry that the previous one
        // picked.
        QTest::keyClick(selector, Qt::Key_Down);
        EXPECT_EQ(control->Protocol(), step.protocol);
        EXPECT_TRUE(child<QFrame>(step.frame)->isVisible());
        EXPECT_EQ(control->panel().protocolText, step.text);
    }

    // A pick from the open list with the mouse.
    selector->showPopup();
    // The open list must be visible before its rows have a place to click on, so events are
    // processed until it is.
    ASSERT_TRUE(processEventsUntil([&] { return selector->view()->isVisible(); }));
    QAbstractItemView *view = selector->view();
    // Row 0 is "Direct Parallel". The rectangle is in viewport coordinates, so the click below
    // goes to the viewport.
    const QRect first = view->visualRect(view->model()->index(0, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(control->Protocol(), OC_DirectParallel);
    EXPECT_TRUE(child<QFrame>("frmParallel")->isVisible());
}

TEST_F(Panel, KeepsItsFixedSizeWhenTheHostResizesIt)
{
    // Larger both ways, smaller both ways, and the right width with a wrong height.
    for (const QSize asked : {QSize(500, 300), QSize(40, 20), QSize(255, 300)}) {
        SCOPED_TRACE(asked.width());
        panel->resize(asked);
        EXPECT_EQ(panel->size(), QSize(255, 104));
        for (const char *frame : kFrames)
            EXPECT_EQ(child<QFrame>(frame)->pos(), QPoint(4, 24)) << frame;
    }

    // A host whose layout stretches its children.
    QWidget stretching;
    auto *layout = new QVBoxLayout(&stretching);
    // A second panel on the same control. Its parent is a local widget, so it is gone before the
    // fixture destroys the control.
    auto *second = new OrvoCommPanel(*control, &stretching, chooser);
    layout->addWidget(second);
    stretching.resize(800, 600);
    stretching.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stretching));
    // The layout had 800 by 600 to give away, and the panel still keeps its own size.
    EXPECT_EQ(second->size(), QSize(255, 104));
}

TEST_F(Panel, AppearanceGivesTheSurfaceColourToFramesBackingAndOptions)
{
    QLabel *label7 = child<QLabel>("Label7");
    // Read before the appearance changes: Label7 must keep this colour through both rows.
    const QColor label7Own = label7->palette().color(QPalette::Window);
    // A child widget paints the Window colour of its palette only when autoFillBackground is on,
    // so the colour alone would prove nothing; the flag is checked with it.
    const auto backgroundOf = [&](const char *name) {
        QWidget *w = child<QWidget>(name);
        EXPECT_TRUE(w->autoFillBackground()) << name;
        return w->palette().color(QPalette::Window);
    };
    const char *const painted[] = {"frmParallel", "frmSerial", "frmTCP", "frmSpooler", "frmFileOutput",
                                   "picLPTBacking", "OptPar1", "OptPar2", "OptPar3", "OptPar4"};

    const struct {
        qint32 appearance;
        QColor colour;
    } rows[] = {{SHOW_FLAT, QColor(0xFF, 0xFF, 0xFF)}, {SHOW_3D, QColor(0xF0, 0xF0, 0xF0)}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.appearance);
        ASSERT_FALSE(control->setVisualAppearance(row.appearance));
        EXPECT_EQ(panel->palette().color(QPalette::Window), row.colour);
        for (const char *name : painted)
            EXPECT_EQ(backgroundOf(name), row.colour) << name;
        EXPECT_EQ(label7->palette().color(QPalette::Window), label7Own);
        EXPECT_TRUE(label7->autoFillBackground()) << "Output File: is opaque";
        EXPECT_FALSE(child<QLabel>("Label8")->autoFillBackground()) << "other labels are transparent";
    }
}

// What reaches the screen: a button fills its background from its own
// palette role, not from the surface's, so the colour is read off the
// painted pixels, at a corner that no text or indicator covers.
TEST_F(Panel, TheParallelOptionsAndTheirBackingPaintTheSurfaceColour)
{
    const struct {
        qint32 appearance;
        QColor colour;
    } rows[] = {{SHOW_FLAT, QColor(0xFF, 0xFF, 0xFF)}, {SHOW_3D, QColor(0xF0, 0xF0, 0xF0)}};
    control->setProtocol(OC_DirectParallel);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.appearance);
        ASSERT_FALSE(control->setVisualAppearance(row.appearance));
        for (const char *name : {"picLPTBacking", "OptPar1", "OptPar2", "OptPar3", "OptPar4"}) {
            // grab() renders the widget itself into a pixmap, so other windows on the screen can't
            // disturb the result.
            const QImage painted = child<QWidget>(name)->grab().toImage();
            ASSERT_FALSE(painted.isNull()) << name;
            // The bottom right pixel, whose indices are one less than the size: for OptPar1, 97 by
            // 17, that is (96, 16) at a device pixel ratio of 1.
            EXPECT_EQ(painted.pixelColor(painted.width() - 1, painted.height() - 1), row.colour) << name;
        }
    }
}

TEST_F(Panel, TheOutputFileButtonOpensTheChooserAndACancelChangesNothing)
{
    control->setShowFileOutput(true);
    control->setProtocol(OC_File);
    control->setOutputFile(QStringLiteral("/tmp/first.dmo"));
    QToolButton *button = child<QToolButton>("butSelectFile");
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_FALSE(button->icon().isNull());

    // One answer for each time the dialog is opened: first a chosen file, then a cancel.
    chooser->answers = {QStringLiteral("/tmp/chosen.prn"), std::nullopt};
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(chooser->opened.size(), 1);
    // A reference into the chooser's list. The second click adds to that list and may move its
    // contents, so `setup` must not be used after it.
    const FileDialogSetup &setup = chooser->opened.constFirst();
    EXPECT_EQ(setup.mode, FileDialogSetup::Save);
    EXPECT_EQ(setup.title, QStringLiteral("Output File"));
    // Description and patterns alternate, separated by bars; FileDialogFilter turns this form into
    // the toolkit's.
    EXPECT_EQ(setup.filter,
              QStringLiteral("Orvo Printer File (*.dmo; *.dst; *.prn)|*.dmo;*.dst;*.prn|All Files (*.*)|*.*"));
    EXPECT_EQ(setup.defaultExtension, QStringLiteral("*.dmo"));
    EXPECT_EQ(setup.fileName, QStringLiteral("/tmp/first.dmo"));
    EXPECT_EQ(control->OutputFile(), QStringLiteral("/tmp/chosen.prn"));
    // The choice has to reach the setting and the visible field alike.
    EXPECT_EQ(child<QLineEdit>("txtOutFile")->text(), QStringLiteral("/tmp/chosen.prn"));

    // Cancelled: the dialog opened on the current name, which stays.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(chooser->opened.size(), 2);
    EXPECT_EQ(chooser->opened.at(1).fileName, QStringLiteral("/tmp/chosen.prn"));
    EXPECT_EQ(control->OutputFile(), QStringLiteral("/tmp/chosen.prn"));
}

TEST(FileDialogFilter, TurnsDescriptionPatternPairsIntoTheToolkitsNameFilters)
{
    // Pairs of description and patterns become one name filter each. Of "Orvo Printer File (*.dmo;
    // *.dst; *.prn)" the bracketed part is replaced by the patterns with spaces for semicolons,
    // giving "(*.dmo *.dst *.prn)". "*.*" becomes "*", which also matches names without a dot. A
    // description with missing or empty patterns gives no filter.
    const struct {
        QString filter;
        QStringList nameFilters;
    } rows[] = {
        {"Orvo Printer File (*.dmo; *.dst; *.prn)|*.dmo;*.dst;*.prn|All Files (*.*)|*.*",
         {"Orvo Printer File (*.dmo *.dst *.prn)", "All Files (*)"}},
        {"Text|*.txt", {"Text (*.txt)"}},
        {"", {}},
        // A description without its patterns is dropped.
        {"Text|*.txt|Dangling", {"Text (*.txt)"}},
        {"Nothing|", {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.filter.toStdString());
        EXPECT_EQ(FileDialogFilter::nameFilters(row.filter), row.nameFilters);
    }
    // The dialog wants the bare extension, so a leading "*." or "." is taken off; empty text stays
    // empty.
    EXPECT_EQ(FileDialogFilter::suffix(QStringLiteral("*.dmo")), QStringLiteral("dmo"));
    EXPECT_EQ(FileDialogFilter::suffix(QStringLiteral(".prn")), QStringLiteral("prn"));
    EXPECT_EQ(FileDialogFilter::suffix(QString()), QString());
}

TEST(DialogFileChooser, OpensTheToolkitsDialogAsSetUpAndACancelGivesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FileDialogSetup setup;
    setup.mode = FileDialogSetup::Save;
    setup.title = OrvoCommPanel::outputFileTitle;
    setup.filter = OrvoCommPanel::outputFileFilter;
    setup.defaultExtension = OrvoCommPanel::outputFileDefaultExtension;
    // This file is not created, and neither is "typed.dmo", so the save dialog has no reason to
    // ask about overwriting.
    setup.fileName = dir.filePath(QStringLiteral("receipt.dmo"));

    const struct {
        const char *name;
        bool accept;
        std::optional<QString> chosen;
    } rows[] = {
        {"cancelled", false, std::nullopt},
        // A name typed without an extension gets the default one.
        {"accepted", true, dir.filePath(QStringLiteral("typed.dmo"))},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // These four are filled by the timer while the dialog is open and compared after choose()
        // has returned.
        QString title;
        QStringList filters;
        QString suffix;
        QStringList selected;
        // choose() blocks in the dialog's own event loop, so the test can act on the dialog only
        // from something that runs inside that loop. This timer looks every 10 ms until the dialog
        // is ready.
        QTimer look;
        QDeadlineTimer deadline(30000);
        bool gaveUp = false;
        QObject::connect(&look, &QTimer::timeout, [&] {
            // Null while no modal file dialog is up yet; the next tick looks again.
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            // Comes before the readiness checks below: a dialog that never becomes ready must
            // still be closed, or choose() would not return and the test would hang.
            if (dialog && deadline.hasExpired()) {
                gaveUp = true;
                look.stop();
                dialog->reject();
                return;
            }
            if (!dialog || !dialog->isVisible())
                return;
            // The name goes straight into the dialog's name field: selectFile
            // leaves the field alone once it has the focus, and when that
            // happens depends on the window system, not on us.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            // An empty field means that the dialog has not yet taken over the file name of the
            // setup; going on now would record the wrong selection.
            if (!name || name->text().isEmpty())
                return;
            // Stopped before the dialog is closed, so that the dialog is answered once.
            look.stop();
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            suffix = dialog->defaultSuffix();
            // Read before the name is replaced, so it shows the file the dialog was opened on.
            selected = dialog->selectedFiles();
            if (row.accept) {
                // A bare name, which the dialog completes with its current folder and the default
                // suffix: "typed" becomes typed.dmo in the temporary folder.
                name->setText(QStringLiteral("typed"));
                // accept() is protected in QFileDialog but public in QDialog. The call is virtual,
                // so the cast changes only the access and the file dialog's version still runs.
                static_cast<QDialog *>(dialog)->accept(); // the file dialog's own accept
            } else {
                dialog->reject();
            }
        });
        // Has to be started before choose(), which does not return until the dialog is closed.
        look.start(10);
        DialogFileChooser chooser;
        const std::optional<QString> chosen = chooser.choose(nullptr, setup);
        // Checked first, since after giving up the recorded values are empty and the comparisons
        // below would only hide the reason.
        ASSERT_FALSE(gaveUp) << "the dialog's name field stayed empty for 30 s";
        EXPECT_EQ(chosen, row.chosen);
        EXPECT_EQ(title, QStringLiteral("Output File"));
        EXPECT_EQ(filters, (QStringList{"Orvo Printer File (*.dmo *.dst *.prn)", "All Files (*)"}));
        EXPECT_EQ(suffix, QStringLiteral("dmo"));
        EXPECT_EQ(selected, QStringList{setup.fileName});
    }
}
