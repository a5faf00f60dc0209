// The utility's saved window: shipped with the program, and the only source
// of its control's settings.
#include "fakechannels.h"
#include "enumerations.h"
#include "orvocomm.h"
#include "printersource.h"
#include "switchutility.h"

#include <gtest/gtest.h>

TEST(UtilitySavedWindow, HoldsTheTwoShowFlagsAndTheControlsSize)
{
    const Result<FilePropertyBag> bag = SwitchUtility::savedWindow();
    ASSERT_TRUE(bag.ok()) << bag.error().toString().toStdString();
    EXPECT_EQ(bag.value().names(), (QStringList{"_extentx", "_extenty", "showspooler", "showfile"}));
    const struct {
        const char *name;
        QVariant value;
    } entries[] = {
        {"_extentx", QVariant(6747)},
        {"_extenty", QVariant(2752)},
        {"ShowSpooler", QVariant(true)},
        {"ShowFile", QVariant(true)},
    };
    for (const auto &entry : entries) {
        SCOPED_TRACE(entry.name);
        const Result<QVariant> value = bag.value().ReadProperty(QLatin1String(entry.name), QVariant());
        ASSERT_TRUE(value.ok()) << value.error().toString().toStdString();
        EXPECT_EQ(value.value(), entry.value);
    }
}

namespace {

} // namespace

TEST(UtilitySavedWindow, RestoresTheControlTheUtilityOffers)
{
    auto printers = std::make_shared<CountingPrinterSource>(QStringList{"Kitchen"});
    OrvoComm control(printers);
    ASSERT_FALSE(SwitchUtility::restoreSavedWindow(control));

    EXPECT_EQ(control.panel().protocolEntries,
              (QStringList{"Direct Parallel", "Direct Serial", "Windows Spooler", "Print To File"}));
    EXPECT_EQ(control.panel().protocolText, QStringLiteral("Direct Parallel"));
    EXPECT_EQ(control.panel().visibleFrame(), PanelState::FrameParallel);
    EXPECT_EQ(control.Protocol(), OC_DirectParallel);
    EXPECT_TRUE(control.ShowSpooler());
    EXPECT_TRUE(control.ShowFileOutput());
    EXPECT_FALSE(control.ShowTCPIP());
    EXPECT_EQ(control.ParallelPortNum(), 1);
    EXPECT_EQ(control.BaudRate(), OC_9600);
    EXPECT_EQ(control.DataBits(), OC_DATABITS_8);
    EXPECT_EQ(control.Parity(), OC_PARITY_NONE);
    EXPECT_EQ(control.SerialPortNum().value(), 1);
    EXPECT_EQ(control.PrinterIP(), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(control.TCPPort().value(), 9100);
    // No printer is chosen, and the spooler was not asked for its printers:
    // a job to any other channel must not wait for it. The list is filled
    // once it is needed.
    EXPECT_EQ(control.SpoolPrinter(), QString());
    EXPECT_EQ(printers->asked, 0);
    control.ensurePrinterList();
    EXPECT_EQ(control.panel().printers, QStringList{"Kitchen"});
    EXPECT_EQ(control.panel().printerIndex, -1);
    EXPECT_EQ(control.VisualAppearance(), SHOW_3D);
}
