// The panel state that the settings drive: the protocol selector, the five
// frames, the printer list and the surface colours.
#include "fakechannels.h"
#include "enumerations.h"
#include "orvocomm.h"
#include "printersource.h"
#include "testsupport.h"

#include <QSignalSpy>

#include <functional>
#include <map>

using namespace Qt::StringLiterals;

namespace {

// The printer list is fixed, so no test depends on the printers of the machine it runs on. Without
// an argument the control sees no printers.
std::unique_ptr<OrvoComm> newControl(QStringList printers = {})
{
    return std::make_unique<OrvoComm>(std::make_shared<FixedPrinterSource>(std::move(printers)));
}

} // namespace

// Each row takes a fresh control and sets all five flags, so the entries do not depend on the
// defaults. With every flag off the list is empty, yet the text of the current protocol remains.
TEST(ProtocolSelector, EntriesFollowTheShowFlagsInTheirFixedOrder)
{
    struct Row {
        bool parallel, serial, spooler, tcp, file;
        QStringList entries;
    };
    const Row rows[] = {
        {true, true, true, false, true,
         {u"Direct Parallel"_s, u"Direct Serial"_s, u"Windows Spooler"_s, u"Print To File"_s}},
        {true, true, true, true, true,
         {u"Direct Parallel"_s, u"Direct Serial"_s, u"Windows Spooler"_s, u"TCP/IP"_s, u"Print To File"_s}},
        {false, false, false, true, false, {u"TCP/IP"_s}},
        {false, false, false, false, false, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.entries.join(QLatin1Char(',')).toStdString());
        auto c = newControl();
        c->setShowDirectParallel(row.parallel);
        c->setShowDirectSerial(row.serial);
        c->setShowSpooler(row.spooler);
        c->setShowTCPIP(row.tcp);
        c->setShowFileOutput(row.file);
        EXPECT_EQ(c->panel().protocolEntries, row.entries);
        // The current protocol's text shows whether or not it is offered.
        EXPECT_EQ(c->panel().protocolText, QStringLiteral("Direct Parallel"));
    }
}

// A let has to bring three things into line: the code, the selector's text and the one frame that
// is visible.
TEST(ProtocolSelector, TheProtocolLetSetsTextAndFrame)
{
    struct Row {
        qint32 code;
        QString text;
        int frame;
    };
    const Row rows[] = {
        {OC_DirectParallel, u"Direct Parallel"_s, PanelState::FrameParallel},
        {OC_DirectSerial, u"Direct Serial"_s, PanelState::FrameSerial},
        {OC_TCPIP, u"TCP/IP"_s, PanelState::FrameTCP},
        {OC_Spooler, u"Windows Spooler"_s, PanelState::FrameSpooler},
        {OC_File, u"Print To File"_s, PanelState::FrameFileOutput},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.code);
        auto c = newControl();
        // A new control already stands at OC_DirectParallel. Going to serial first makes the first
        // row a real change, and gives the other rows a frame that must be hidden again.
        c->setProtocol(OC_DirectSerial);
        c->setProtocol(row.code);
        EXPECT_EQ(c->panel().protocolText, row.text);
        EXPECT_EQ(c->panel().visibleFrame(), row.frame);
        // visibleFrame() gives just one index, so the flags are counted as well: an old frame left
        // visible beside the new one would show here as 2.
        EXPECT_EQ(std::count(c->panel().frameVisible.begin(), c->panel().frameVisible.end(), true), 1);
    }

    // TCP/IP is not offered by default, yet the let still selects it.
    auto c = newControl();
    c->setProtocol(OC_TCPIP);
    EXPECT_FALSE(c->panel().protocolEntries.contains(QStringLiteral("TCP/IP")));
    EXPECT_EQ(c->panel().protocolText, QStringLiteral("TCP/IP"));
}

// The control stores an unknown code as it is. The let finds no text for it and leaves the one
// from before, "Direct Serial", while the frames are all hidden. A -1 from visibleFrame() means
// that no frame is visible; a -1 as protocol is just another unknown code.
TEST(ProtocolSelector, AnUnknownCodeHidesEveryFrameAndKeepsTheText)
{
    for (qint32 code : {7, 5, -1}) {
        SCOPED_TRACE(code);
        auto c = newControl();
        c->setProtocol(OC_DirectSerial);
        c->setProtocol(code);
        EXPECT_EQ(c->Protocol(), code);
        EXPECT_EQ(c->panel().protocolText, QStringLiteral("Direct Serial"));
        EXPECT_EQ(c->panel().visibleFrame(), -1);
        // A rebuild then leaves the text empty.
        c->setShowTCPIP(true);
        EXPECT_EQ(c->panel().protocolText, QString());
    }
}

// Both handlers look the typed text up as it stands, with case and spaces. Without a match the
// code, the frame and the typed text all stay. The code is OC_DirectSerial either way for "Direct
// Serial " with its space, so only the text check has a say in that row.
TEST(ProtocolSelector, ClickAndValidateMatchTheTextExactly)
{
    struct Row {
        const char *typed;
        qint32 code;      // the code afterwards
    };
    const Row rows[] = {
        {"TCP/IP", OC_TCPIP},
        {"Print To File", OC_File},
        {"Windows Spooler", OC_Spooler},
        {"tcp/ip", OC_DirectSerial},
        {"Direct Serial ", OC_DirectSerial},
        {"", OC_DirectSerial},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.typed);
        const QString typed = QString::fromLatin1(row.typed);
        // Every row starts at OC_DirectSerial, so any other code expected afterwards means that
        // the text matched. It only words the failure message below.
        const bool matches = row.code != OC_DirectSerial;

        // Validate goes through the let: text and frame follow.
        auto v = newControl();
        v->setProtocol(OC_DirectSerial);
        // Has to come after the let, which writes the selector's text itself and would replace
        // what was typed.
        v->setProtocolSelectorText(typed);
        v->cmbProtocol_Validate();
        EXPECT_EQ(v->Protocol(), row.code);
        // The comparison works because the code of each protocol here is also the index of its
        // frame.
        EXPECT_EQ(v->panel().visibleFrame(), int(row.code));
        EXPECT_EQ(v->panel().protocolText, typed);

        // Click stores the code directly and shows its frame.
        auto k = newControl();
        k->setProtocol(OC_DirectSerial);
        k->setProtocolSelectorText(typed);
        k->cmbProtocol_Click();
        EXPECT_EQ(k->Protocol(), row.code);
        EXPECT_EQ(k->panel().visibleFrame(), int(row.code));
        EXPECT_EQ(k->panel().protocolText, typed) << (matches ? "matched" : "unmatched");
    }
}

// With no match the click has only the stored code to go by, and 9 has no frame. It must neither
// reset the code nor bring up the frame of some other protocol.
TEST(ProtocolSelector, ClickAfterAnUnknownCodeKeepsTheFramesHidden)
{
    auto c = newControl();
    c->setProtocol(9);
    c->setProtocolSelectorText(QStringLiteral("nothing"));
    c->cmbProtocol_Click();
    EXPECT_EQ(c->Protocol(), 9);
    EXPECT_EQ(c->panel().visibleFrame(), -1);
}

// The control reads the printers in two steps: rebuilding the selector with the spooler offered
// makes the list due, and ensurePrinterList() then fetches it. A refill drops the selection, even
// though the user or the host made it.
TEST(PrinterList, FilledOnlyWhileTheSpoolerIsOfferedWithNothingSelected)
{
    // The test keeps its own pointer to the source, so that it can change the names later while
    // the control is using it.
    auto source = std::make_shared<CountingPrinterSource>(QStringList{u"A"_s, u"B"_s});
    OrvoComm c(source);
    EXPECT_TRUE(c.panel().printers.isEmpty());
    c.setShowSpooler(true);
    c.ensurePrinterList();
    EXPECT_EQ(c.panel().printers, (QStringList{u"A"_s, u"B"_s}));
    c.setSpoolPrinter(QStringLiteral("B"));
    EXPECT_EQ(c.SpoolPrinter(), QStringLiteral("B"));

    // New names at the source do not show by themselves. The change of ShowFileOutput rebuilds the
    // selector, and with it the printer list falls due again.
    source->setPrinterNames({u"C"_s});
    c.setShowFileOutput(true);
    c.ensurePrinterList();
    EXPECT_EQ(c.panel().printers, QStringList{u"C"_s});
    // B was chosen before the refill. The index goes back to -1, so SpoolPrinter() is empty and
    // does not name a printer that is gone from the list.
    EXPECT_EQ(c.panel().printerIndex, -1);
    EXPECT_EQ(c.SpoolPrinter(), QString());

    // Without the spooler entry a rebuild leaves the list alone.
    c.setShowSpooler(false);
    source->setPrinterNames({u"D"_s});
    c.setShowFileOutput(true);
    // While the spooler is not offered this call does not refill the list, so D never appears and
    // C stays.
    c.ensurePrinterList();
    EXPECT_EQ(c.panel().printers, QStringList{u"C"_s});
}

// source->asked counts the questions to the spooler. It stays 0 through the show flags, a read of
// SpoolPrinter() and an empty name, goes to 1 with the first real name, and stays there while the
// list is still good.
TEST(PrinterList, TheSpoolerIsAskedOnlyWhenTheListIsNeeded)
{
    // A spooler that does not answer must not stall jobs on other channels.
    auto source = std::make_shared<CountingPrinterSource>(QStringList{u"A"_s});
    OrvoComm c(source);
    c.setShowSpooler(true);
    c.setShowFileOutput(true);
    // Reading the name must not fetch the list: with nothing chosen the answer is empty anyway.
    EXPECT_EQ(c.SpoolPrinter(), QString());
    // Restoring the default, no printer, needs no list.
    c.setSpoolPrinter(QString());
    EXPECT_EQ(source->asked, 0);
    c.setSpoolPrinter(QStringLiteral("A"));
    EXPECT_EQ(source->asked, 1);
    EXPECT_EQ(c.SpoolPrinter(), QStringLiteral("A"));
    c.ensurePrinterList();
    c.setSpoolPrinter(QStringLiteral("A"));
    EXPECT_EQ(source->asked, 1);
    // An empty name takes the choice back. It is no name that failed to match, so
    // unmatchedSpoolPrinter() stays empty too.
    c.setSpoolPrinter(QString());
    EXPECT_EQ(c.SpoolPrinter(), QString());
    EXPECT_EQ(c.panel().printerIndex, -1);
    EXPECT_EQ(c.unmatchedSpoolPrinter(), QString());
}

// The let of a name fetches the list by itself, even while ShowSpooler is off. The second name is
// found in the list that the first one fetched, so the count stays at 1.
TEST(PrinterList, ANameGivenWhileTheSpoolerIsHiddenIsLookedUpAllTheSame)
{
    auto source = std::make_shared<CountingPrinterSource>(QStringList{u"A"_s, u"B"_s});
    OrvoComm c(source);
    ASSERT_FALSE(c.ShowSpooler());
    EXPECT_EQ(source->asked, 0) << "making the control asks the spooler nothing";
    c.setSpoolPrinter(QStringLiteral("B"));
    EXPECT_EQ(c.SpoolPrinter(), QStringLiteral("B"));
    EXPECT_EQ(c.unmatchedSpoolPrinter(), QString());
    c.setSpoolPrinter(QStringLiteral("A"));
    EXPECT_EQ(c.SpoolPrinter(), QStringLiteral("A"));
    EXPECT_EQ(source->asked, 1);
}

// A spooler that cannot tell its printers, for the control's side of it.
class FailingPrinterSource : public PrinterSource
{
public:
    // Returning the error turns it into a failed Result, the way a real source reports that it got
    // no list.
    Result<QStringList> printerNames() const override { return error; }
    // Public, so that the test can compare it with what the control reports. It has to be a real
    // error, as a Result made from no error stops the program.
    OrvoError error{OrvoError::DeviceTimeout, QStringLiteral("Device timeout: no answer")};
};

// A failed read looks like an empty list in the panel, so the control keeps two things beside it:
// the error, and the name that could not be looked up. Without them "Kitchen" would be lost
// without a word.
TEST(PrinterList, AListThatCannotBeReadIsEmptyAndKeepsTheReasonUntilRefilled)
{
    auto source = std::make_shared<FailingPrinterSource>();
    OrvoComm c(source);
    c.setShowSpooler(true);
    c.setSpoolPrinter(QStringLiteral("Kitchen"));
    EXPECT_TRUE(c.panel().printers.isEmpty());
    EXPECT_EQ(c.SpoolPrinter(), QString());
    EXPECT_EQ(c.printerListError(), source->error);
    EXPECT_EQ(c.unmatchedSpoolPrinter(), QStringLiteral("Kitchen"));

    // A refill forgets both, and asks again when the list is needed.
    c.setShowFileOutput(true);
    // An OrvoError counts as true when it is an error, so this checks that the old reason is gone
    // before the list is asked for again.
    EXPECT_FALSE(c.printerListError());
    EXPECT_EQ(c.unmatchedSpoolPrinter(), QString());
    c.ensurePrinterList();
    // The source fails again, so the error is back only if ensurePrinterList() really asked a
    // second time.
    EXPECT_EQ(c.printerListError(), source->error);
}

// A name without an entry is kept as unmatched, and a chosen entry clears it. This holds both for
// a choice made in the panel, where index 1 is B, and for a later let that finds its name.
TEST(PrinterList, TheNameAskedForIsKeptOnlyWhileNoEntryIsChosen)
{
    OrvoComm c(std::make_shared<FixedPrinterSource>(QStringList{u"A"_s, u"B"_s}));
    c.setShowSpooler(true);
    c.setSpoolPrinter(QStringLiteral("Z"));
    EXPECT_EQ(c.unmatchedSpoolPrinter(), QStringLiteral("Z"));
    // The user picks an entry: the name asked for no longer applies.
    c.editPanel([](PanelState &p) { p.printerIndex = 1; });
    EXPECT_EQ(c.unmatchedSpoolPrinter(), QString());
    EXPECT_EQ(c.SpoolPrinter(), QStringLiteral("B"));
    // Records an unmatched name once more, so that the next let has something to clear.
    c.setSpoolPrinter(QStringLiteral("Z"));
    c.setSpoolPrinter(QStringLiteral("A"));
    EXPECT_EQ(c.unmatchedSpoolPrinter(), QString());
}

// Goes from the default look to flat and back. The frames, the parallel options and the backing
// each hold their own copy of the colour, so each copy is checked.
TEST(Appearance, TheSurfaceColourReachesFramesBackingAndOptionsOnly)
{
    auto c = newControl();
    // Taken by value before the change, as the last check needs the colour of the start.
    const quint32 threeD = c->panel().surfaceBackColor;
    ASSERT_FALSE(c->setVisualAppearance(SHOW_FLAT).isError());
    const PanelState &p = c->panel();
    // Without this the comparisons below would also pass if the let had changed nothing.
    EXPECT_NE(p.surfaceBackColor, threeD);
    for (quint32 colour : p.frameBackColor)
        EXPECT_EQ(colour, p.surfaceBackColor);
    for (quint32 colour : p.parallelOptionBackColor)
        EXPECT_EQ(colour, p.surfaceBackColor);
    EXPECT_EQ(p.lptBackingBackColor, p.surfaceBackColor);
    EXPECT_EQ(c->VisualAppearance(), SHOW_FLAT);

    ASSERT_FALSE(c->setVisualAppearance(SHOW_3D).isError());
    EXPECT_EQ(c->panel().frameBackColor[PanelState::FrameSerial], threeD);
}

// Every setter and handler, one row each: exactly the properties it changes
// announce themselves, once, and panelChanged follows when the panel changed.
TEST(PanelView, EveryChangeIsAnnouncedOnceByItsOwnSignals)
{
    struct Row {
        const char *what;
        // Runs before the spies are attached, so the signals it causes are not counted.
        std::function<void(OrvoComm &)> before; // brings the control to where the row starts
        std::function<void(OrvoComm &)> change;
        // Works in both directions: a property named here must announce itself once, and one that
        // is not named must stay silent.
        QStringList properties;                 // the ones that announce a change
        // Whether panelChanged is expected. It can come without any property signal, when the
        // change is only in what the panel shows.
        bool panel;
    };
    // Leaves B chosen. Refilling the list then drops the choice, and this is why the rows that
    // rebuild or refill expect SpoolPrinter to announce itself.
    const auto spoolerWithB = [](OrvoComm &c) {
        c.setShowSpooler(true);
        c.setSpoolPrinter(u"B"_s);
    };
    const auto none = [](OrvoComm &) {};
    // The property signals follow the value, not the field. Typing "COM" changes the port number
    // that is read, so it is announced; going on from "a" to "ab" changes the text but not the
    // value, so only the panel is. Text typed into the selector leaves Protocol alone until the
    // click or the validate. The last row moves only TCPPort away from its default, so only
    // TCPPort announces itself. An ASSERT inside a lambda leaves that lambda, not the whole test.
    const Row rows[] = {
        {"Protocol let", none, [](OrvoComm &c) { c.setProtocol(OC_File); }, {u"Protocol"_s}, true},
        {"ShowDirectParallel let", none, [](OrvoComm &c) { c.setShowDirectParallel(false); },
         {u"ShowDirectParallel"_s}, true},
        {"ShowDirectSerial let", none, [](OrvoComm &c) { c.setShowDirectSerial(false); },
         {u"ShowDirectSerial"_s}, true},
        {"ShowSpooler let", none, [](OrvoComm &c) { c.setShowSpooler(true); }, {u"ShowSpooler"_s}, true},
        {"ShowTCPIP let", none, [](OrvoComm &c) { c.setShowTCPIP(true); }, {u"ShowTCPIP"_s}, true},
        {"ShowFileOutput let", none, [](OrvoComm &c) { c.setShowFileOutput(true); },
         {u"ShowFileOutput"_s}, true},
        {"PrinterIP let", none, [](OrvoComm &c) { c.setPrinterIP(u"192.0.2.7"_s); }, {u"PrinterIP"_s}, true},
        {"TCPPort let", none, [](OrvoComm &c) { c.setTCPPort(515); }, {u"TCPPort"_s}, true},
        {"ParallelPortNum let", none, [](OrvoComm &c) { c.setParallelPortNum(3); },
         {u"ParallelPortNum"_s}, true},
        {"BaudRate let", none, [](OrvoComm &c) { ASSERT_FALSE(c.setBaudRate(OC_19200)); }, {u"BaudRate"_s}, true},
        {"SerialPortNum let", none, [](OrvoComm &c) { c.setSerialPortNum(2); }, {u"SerialPortNum"_s}, true},
        {"DataBits let", none, [](OrvoComm &c) { ASSERT_FALSE(c.setDataBits(OC_DATABITS_7)); },
         {u"DataBits"_s}, true},
        {"Parity let", none, [](OrvoComm &c) { ASSERT_FALSE(c.setParity(OC_PARITY_EVEN)); }, {u"Parity"_s}, true},
        {"OutputFile let", none, [](OrvoComm &c) { c.setOutputFile(u"/tmp/x.prn"_s); }, {u"OutputFile"_s}, true},
        {"SpoolPrinter let", [](OrvoComm &c) { c.setShowSpooler(true); },
         [](OrvoComm &c) { c.setSpoolPrinter(u"B"_s); }, {u"SpoolPrinter"_s}, true},
        {"VisualAppearance let", none, [](OrvoComm &c) { ASSERT_FALSE(c.setVisualAppearance(SHOW_FLAT)); },
         {u"VisualAppearance"_s}, true},
        {"a let by name", none, [](OrvoComm &c) { ASSERT_FALSE(c.letProperty(u"ParallelPortNum"_s, 2)); },
         {u"ParallelPortNum"_s}, true},
        {"a failing let", none, [](OrvoComm &c) { ASSERT_TRUE(c.setBaudRate(9600)); }, {}, false},
        {"a let of the value there", none, [](OrvoComm &c) { c.setOutputFile(QString()); }, {}, false},
        {"the user picks a baud rate", none,
         [](OrvoComm &c) { c.editPanel([](PanelState &p) { p.baudIndex = OC_1200; }); }, {u"BaudRate"_s}, true},
        {"the user types a port that is no number", none,
         [](OrvoComm &c) { c.editPanel([](PanelState &p) { p.comPortText = u"COM"_s; }); },
         {u"SerialPortNum"_s}, true},
        {"the user types on in a port field that is no number",
         [](OrvoComm &c) { c.editPanel([](PanelState &p) { p.tcpPortText = u"a"_s; }); },
         [](OrvoComm &c) { c.editPanel([](PanelState &p) { p.tcpPortText = u"ab"_s; }); }, {}, true},
        {"the user chooses a parallel port", none,
         [](OrvoComm &c) { c.editPanel([](PanelState &p) { p.parallelOption = {false, false, false, true}; }); },
         {u"ParallelPortNum"_s}, true},
        {"the user types into the selector", none,
         [](OrvoComm &c) { c.setProtocolSelectorText(u"TCP/IP"_s); }, {}, true},
        {"the user picks a selector entry", [](OrvoComm &c) { c.setProtocolSelectorText(u"TCP/IP"_s); },
         [](OrvoComm &c) { c.cmbProtocol_Click(); }, {u"Protocol"_s}, true},
        {"the focus leaves the selector", [](OrvoComm &c) { c.setProtocolSelectorText(u"Print To File"_s); },
         [](OrvoComm &c) { c.cmbProtocol_Validate(); }, {u"Protocol"_s}, true},
        {"the selector is rebuilt", spoolerWithB, [](OrvoComm &c) { c.RebuildProtocolList(); },
         {u"SpoolPrinter"_s}, true},
        {"the printer list is filled again", spoolerWithB, [](OrvoComm &c) { c.FillPrinterList(); },
         {u"SpoolPrinter"_s}, true},
        {"the frame is shown again",
         [](OrvoComm &c) { c.editPanel([](PanelState &p) { p.frameVisible.fill(false); }); },
         [](OrvoComm &c) { c.ShowProtocolFrame(); }, {}, true},
        {"the colour is passed on again",
         [](OrvoComm &c) { c.editPanel([](PanelState &p) { p.surfaceBackColor = 0x123456; }); },
         [](OrvoComm &c) { c.PropagateBackColor(); }, {}, true},
        {"defaults given again", [](OrvoComm &c) { c.setTCPPort(1); },
         [](OrvoComm &c) { c.InitProperties(); }, {u"TCPPort"_s}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh control for each row, with B among its printers so that the rows that choose it
        // find an entry.
        auto c = newControl({u"A"_s, u"B"_s});
        row.before(*c);
        std::map<QString, std::unique_ptr<QSignalSpy>> spies;
        // The names come from the control and not from the table, so a property added later is
        // watched in every row as well.
        for (const QString &name : OrvoComm::propertyNames()) {
            // The SIGNAL macro puts a 2 in front of a signature. It is built by hand here because
            // the name is known only at run time, as in "2BaudRateChanged()".
            const QByteArray signal = "2" + name.toLatin1() + "Changed()";
            spies[name] = std::make_unique<QSignalSpy>(c.get(), signal.constData());
            // A spy on a signal that does not exist would count 0 for ever, and every row that
            // expects silence would pass unnoticed.
            ASSERT_TRUE(spies[name]->isValid()) << name.toStdString();
        }
        QSignalSpy panel(c.get(), &OrvoComm::panelChanged);
        row.change(*c);
        for (const auto &[name, spy] : spies)
            EXPECT_EQ(spy->count(), row.properties.contains(name) ? 1 : 0) << name.toStdString();
        // One change gives one signal, even where it touches several fields, as a Protocol let
        // does with the text and the frames.
        EXPECT_EQ(panel.count(), row.panel ? 1 : 0);
    }
}
