// The saved window reader: a host's saved window of any content, restored
// into a control through its ReadProperties hook. The input is the file.
// What must hold:
// - a file the reader takes prints back byte for byte (less CRs before
//   line ends), from memory and from the disk alike;
// - a restore that fails names the entry, with a type mismatch, an
//   overflow or an invalid property value;
// - the control's saved window, written into a new bag or over the one it
//   came from, is one the reader takes, keeps every other line's entry, and
//   restores a new control to the same state (the same properties, after a
//   restore that stopped at a failing entry).
#include "fuzztarget.h"

#include "filepropertybag.h"
#include "printersource.h"
#include "savedwindowfile.h"

#include <QFile>

namespace {

const QStringList kPrinters = {QStringLiteral("Receipt"), QStringLiteral("Kitchen")};
const QStringList kEntries = Fuzz::texts({"Protocol", "ShowParallel", "ShowSerial", "ShowSpooler", "ShowTCPIP",
                              "ShowFile", "PrinterIP", "TCPPort", "ParPort", "Baud",
                              "SerPort", "DataBits", "Parity", "SpoolPrinter", "Appearance"});

std::unique_ptr<OrvoComm> control()
{
    return std::make_unique<OrvoComm>(std::make_shared<FixedPrinterSource>(kPrinters));
}

void restoresTheSame(OrvoComm &original, const QByteArray &text, const QString &what, bool whole)
{
    const Result<FilePropertyBag> bag = FilePropertyBag::fromText(text, QStringLiteral("written.window"));
    if (!bag.ok())
        Fuzz::fail("a saved window that the control wrote is one the reader takes", what + QStringLiteral("\nwritten:\n") + QString::fromUtf8(text) + QStringLiteral("\n") + bag.error().toString());
    auto restored = control();
    if (const OrvoError error = restored->ReadProperties(bag.value()))
        Fuzz::fail("a saved window that the control wrote restores", what + QStringLiteral("\nwritten:\n") + QString::fromUtf8(text) + QStringLiteral("\n") + error.toString());
    // As a view shows them: with the printer list fetched, which a control
    // does only once it is needed.
    original.ensurePrinterList();
    restored->ensurePrinterList();
    Fuzz::ControlState a(original), b(*restored);
    // A printer name that matched no printer is no setting: its get gives
    // no printer, so no saved window keeps it.
    a.unmatchedSpoolPrinter.clear();
    b.unmatchedSpoolPrinter.clear();
    // A restore that stopped part way can leave the panel as no series of
    // lets leaves it (the selector's text of a protocol let before the
    // list was rebuilt): then only the properties must come back.
    if (!whole) {
        a.panel = b.panel;
        a.job = b.job;
    }
    if (!(a == b))
        Fuzz::fail("a control restored from its saved window is as it was", what + QStringLiteral("\nwritten:\n") + QString::fromUtf8(text) + QStringLiteral("\ndiffers: ") + a.differences(b));
}

} // namespace

FUZZ_TARGET(saved_window)
{
    const QByteArray text = Fuzz::bytes(data, size).toByteArray();
    const QString what = QString::fromUtf8(text);
    const QString path = Fuzz::workFolder() + QStringLiteral("/scmOutput.window");
    const Result<FilePropertyBag> bag = FilePropertyBag::fromText(text, path);

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        Fuzz::fail("the target can write its file", path);
    file.close();
    const Result<FilePropertyBag> loaded = SavedWindowFile::load(path);
    if (loaded.ok() != bag.ok() || loaded.error() != bag.error())
        Fuzz::fail("a saved window reads from the disk as from memory", what);
    if (!bag.ok()) {
        if (bag.error().number() != OrvoError::InvalidFileFormat)
            Fuzz::fail("a file that is not a saved window is an invalid file format", what + QStringLiteral("\n") + bag.error().toString());
        return 0;
    }
    QByteArray normal = text;
    normal.replace("\r\n", "\n");
    if (bag.value().toText() != normal || loaded.value().toText() != normal)
        Fuzz::fail("a saved window prints back byte for byte", what);

    auto restored = control();
    const OrvoError restoreError = restored->ReadProperties(bag.value());
    if (const OrvoError &error = restoreError) {
        const int n = error.number();
        bool named = false;
        for (const QString &name : bag.value().names())
            named = named || error.description().contains(QStringLiteral("entry \"%1\"").arg(name), Qt::CaseInsensitive);
        if ((n != OrvoError::TypeMismatch && n != OrvoError::Overflow && n != OrvoError::InvalidPropertyValue)
            || !named)
            Fuzz::fail("a restore that fails names the entry", what + QStringLiteral("\n") + error.toString());
    }

    FilePropertyBag fresh;
    if (const OrvoError error = restored->WriteProperties(fresh))
        Fuzz::fail("a restored control writes its saved window", what + QStringLiteral("\n") + error.toString());
    restoresTheSame(*restored, fresh.toText(), what, !restoreError);

    FilePropertyBag over = bag.value();
    if (const OrvoError error = restored->WriteProperties(over))
        Fuzz::fail("a restored control writes over the saved window it came from", what + QStringLiteral("\n") + error.toString());
    for (const QString &name : bag.value().names()) {
        if (!kEntries.contains(name, Qt::CaseInsensitive) && !over.names().contains(name))
            Fuzz::fail("writing a saved window keeps the entries that are not the control's", what + QStringLiteral("\nlost: ") + name);
    }
    restoresTheSame(*restored, over.toText(), what, !restoreError);
    return 0;
}
