// The panel state that the settings drive: the protocol selector, the five
// frames, the printer list and the surface colours.
#include "enumerations.h"
#include "orvocomm.h"
#include "printersource.h"
#include "testsupport.h"

#include <QSignalSpy>

namespace {

std::unique_ptr<OrvoComm> newControl(QStringList printers = {})
{
    return std::make_unique<OrvoComm>(std::make_shared<FixedPrinterSource>(std::move(printers)));
}

} // namespace

TEST(ProtocolSelector, EntriesFollowTheShowFlagsInTheirFixedOrder)
{
    struct Row {
        bool parallel, serial, spooler, tcp, file;
        QStringList entries;
    };
    const Row rows[] = {
        {true, true, true, false, true,
         {"Direct Parallel", "Direct Serial", "Windows Spooler", "Print To File"}},
        {true, true, true, true, true,
         {"Direct Parallel", "Direct Serial", "Windows Spooler", "TCP/IP", "Print To File"}},
        {false, false, false, true, false, {"TCP/IP"}},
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

TEST(ProtocolSelector, TheProtocolLetSetsTextAndFrame)
{
    struct Row {
        qint32 code;
        QString text;
        int frame;
    };
    const Row rows[] = {
        {OC_DirectParallel, "Direct Parallel", PanelState::FrameParallel},
        {OC_DirectSerial, "Direct Serial", PanelState::FrameSerial},
        {OC_TCPIP, "TCP/IP", PanelState::FrameTCP},
        {OC_Spooler, "Windows Spooler", PanelState::FrameSpooler},
        {OC_File, "Print To File", PanelState::FrameFileOutput},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.code);
        auto c = newControl();
        c->setProtocol(OC_DirectSerial);
        c->setProtocol(row.code);
        EXPECT_EQ(c->panel().protocolText, row.text);
        EXPECT_EQ(c->panel().visibleFrame(), row.frame);
        EXPECT_EQ(std::count(c->panel().frameVisible.begin(), c->panel().frameVisible.end(), true), 1);
    }

    // TCP/IP is not offered by default, yet the let still selects it.
    auto c = newControl();
    c->setProtocol(OC_TCPIP);
    EXPECT_FALSE(c->panel().protocolEntries.contains(QStringLiteral("TCP/IP")));
    EXPECT_EQ(c->panel().protocolText, QStringLiteral("TCP/IP"));
}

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
        const bool matches = row.code != OC_DirectSerial;

        // Validate goes through the let: text and frame follow.
        auto v = newControl();
        v->setProtocol(OC_DirectSerial);
        v->setProtocolSelectorText(typed);
        v->cmbProtocol_Validate();
        EXPECT_EQ(v->Protocol(), row.code);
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

TEST(ProtocolSelector, ClickAfterAnUnknownCodeKeepsTheFramesHidden)
{
    auto c = newControl();
    c->setProtocol(9);
    c->setProtocolSelectorText(QStringLiteral("nothing"));
    c->cmbProtocol_Click();
    EXPECT_EQ(c->Protocol(), 9);
    EXPECT_EQ(c->panel().visibleFrame(), -1);
}

// Counts how often the spooler is asked for its printers.
class CountingPrinterSource : public FixedPrinterSource
{
public:
    using FixedPrinterSource::FixedPrinterSource;
    Result<QStringList> printerNames() const override
    {
        ++asked;
        return FixedPrinterSource::printerNames();
    }
    mutable int asked = 0;
};

TEST(PrinterList, FilledOnlyWhileTheSpoolerIsOfferedWithNothingSelected)
{
    auto source = std::make_shared<CountingPrinterSource>(QStringList{"A", "B"});
    OrvoComm c(source);
    EXPECT_TRUE(c.panel().printers.isEmpty());
    c.setShowSpooler(true);
    c.ensurePrinterList();
    EXPECT_EQ(c.panel().printers, (QStringList{"A", "B"}));
    c.setSpoolPrinter(QStringLiteral("B"));
    EXPECT_EQ(c.SpoolPrinter(), QStringLiteral("B"));

    source->setPrinterNames({"C"});
    c.setShowFileOutput(true);
    c.ensurePrinterList();
    EXPECT_EQ(c.panel().printers, QStringList{"C"});
    EXPECT_EQ(c.panel().printerIndex, -1);
    EXPECT_EQ(c.SpoolPrinter(), QString());

    // Without the spooler entry a rebuild leaves the list alone.
    c.setShowSpooler(false);
    source->setPrinterNames({"D"});
    c.setShowFileOutput(true);
    c.ensurePrinterList();
    EXPECT_EQ(c.panel().printers, QStringList{"C"});
}

TEST(PrinterList, TheSpoolerIsAskedOnlyWhenTheListIsNeeded)
{
    // A spooler that does not answer must not stall jobs on other channels.
    auto source = std::make_shared<CountingPrinterSource>(QStringList{"A"});
    OrvoComm c(source);
    c.setShowSpooler(true);
    c.setShowFileOutput(true);
    EXPECT_EQ(c.SpoolPrinter(), QString());
    EXPECT_EQ(source->asked, 0);
    c.setSpoolPrinter(QStringLiteral("A"));
    EXPECT_EQ(source->asked, 1);
    EXPECT_EQ(c.SpoolPrinter(), QStringLiteral("A"));
    c.ensurePrinterList();
    c.setSpoolPrinter(QStringLiteral("A"));
    EXPECT_EQ(source->asked, 1);
}

// A spooler that cannot tell its printers, for the control's side of it.
class FailingPrinterSource : public PrinterSource
{
public:
    Result<QStringList> printerNames() const override { return error; }
    OrvoError error{OrvoError::DeviceTimeout, QStringLiteral("Device timeout: no answer")};
};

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
    EXPECT_FALSE(c.printerListError());
    EXPECT_EQ(c.unmatchedSpoolPrinter(), QString());
    c.ensurePrinterList();
    EXPECT_EQ(c.printerListError(), source->error);
}

TEST(PrinterList, TheNameAskedForIsKeptOnlyWhileNoEntryIsChosen)
{
    OrvoComm c(std::make_shared<FixedPrinterSource>(QStringList{"A", "B"}));
    c.setShowSpooler(true);
    c.setSpoolPrinter(QStringLiteral("Z"));
    EXPECT_EQ(c.unmatchedSpoolPrinter(), QStringLiteral("Z"));
    // The user picks an entry: the name asked for no longer applies.
    c.editPanel([](PanelState &p) { p.printerIndex = 1; });
    EXPECT_EQ(c.unmatchedSpoolPrinter(), QString());
    EXPECT_EQ(c.SpoolPrinter(), QStringLiteral("B"));
    c.setSpoolPrinter(QStringLiteral("Z"));
    c.setSpoolPrinter(QStringLiteral("A"));
    EXPECT_EQ(c.unmatchedSpoolPrinter(), QString());
}

TEST(Appearance, TheSurfaceColourReachesFramesBackingAndOptionsOnly)
{
    auto c = newControl();
    const quint32 threeD = c->panel().surfaceBackColor;
    ASSERT_FALSE(c->setVisualAppearance(SHOW_FLAT).isError());
    const PanelState &p = c->panel();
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

TEST(PanelView, EveryChangeIsAnnounced)
{
    auto c = newControl();
    QSignalSpy spy(c.get(), &OrvoComm::panelChanged);
    c->setOutputFile(QStringLiteral("x"));
    c->editPanel([](PanelState &p) { p.baudIndex = 1; });
    c->setProtocol(OC_File);
    EXPECT_GE(spy.count(), 3);
    EXPECT_EQ(c->BaudRate(), OC_2400);
}
