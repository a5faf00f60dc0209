#pragma once

#include "orvocomm.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

// What every fuzz target shares: the process set up like a test program
// (an application object, private XDG folders), the way a broken invariant
// ends the run, values typed as an automation host passes them, and the
// whole visible state of a control.
namespace Fuzz {

// Makes the application object and points XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_STATE_HOME and XDG_CACHE_HOME into a private temporary folder. Called
// once, from LLVMFuzzerInitialize.
void initialise(int *argc, char ***argv);
// A private temporary folder of this process.
QString workFolder();
// Writes `bytes` as the file `name` in the work folder, replacing it, and
// returns its path: for the readers that are given a file's name.
QString inputFile(const QString &name, QByteArrayView bytes);

// Prints what does not hold, with the input's details, and aborts: the
// fuzzer keeps the input as a crash. A test program that replays inputs
// sets a handler instead (which must not return).
[[noreturn]] void fail(const char *invariant, const QString &detail);
void setFailureHandler(std::function<void(const QString &message)> handler);

// The targets built into a test program, by name.
using Target = int (*)(const uint8_t *data, size_t size);
bool registerTarget(const char *name, Target target);
const std::map<std::string, Target> &targets();

// The fuzz input's bytes.
inline QByteArrayView bytes(const uint8_t *data, size_t size)
{
    return QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The input's lines (split at LF; a CR before it stays).
QList<QByteArrayView> lines(QByteArrayView input);

// A value of one of the types that an automation host can pass, written as
// TYPE:TEXT. TYPE is one letter:
//   e  empty (no TEXT)          b  Boolean (0 false, anything else true)
//   c  signed 8-bit  C unsigned 8-bit   h  16-bit   w unsigned 16-bit
//   i  32-bit        u  unsigned 32-bit  l  64-bit   q unsigned 64-bit
//   f  single        d  double (TEXT as a number: "2.5", "inf", "nan")
//   D  double from the eight raw bytes of TEXT (any bit pattern)
//   s  text (TEXT as UTF-8)      y  byte text (TEXT as it is)
//   x  byte text from hexadecimal digits
//   L  a list of texts, o  a date: types the interface has no name for
// Numbers out of a type's range wrap as the type does. A token without a
// known TYPE is a text.
QVariant hostValue(QByteArrayView token);

// Everything of a control that a host or the user can see: every property
// as its get gives it (the value or the error number), the whole panel,
// the print job and the printer the spooler channel would name.
struct ControlState {
    QList<QVariant> values;
    QList<int> errors;
    PanelState panel;
    QByteArray job;
    QString unmatchedSpoolPrinter;
    int printerListError = 0;

    explicit ControlState(const OrvoComm &control);
    bool operator==(const ControlState &) const = default;
    // What differs from `other`, for the failure message.
    QString differences(const ControlState &other) const;
};

// A value with its type, for messages: "QString(\"abc\")".
QString describe(const QVariant &value);

// Texts from plain ASCII names.
QStringList texts(std::initializer_list<const char *> names);

} // namespace Fuzz

#include "settingsstore.h"

#include <map>

namespace Fuzz {

// A settings store in memory: each section as it was last written.
class MemorySettingsStore : public SettingsStore
{
public:
    Result<Section> readSection(const QString &section) const override;
    [[nodiscard]] OrvoError writeSection(const QString &section, const Texts &texts) override;

    // The texts of the last write, in its order.
    const Texts &lastWrite() const { return m_lastWrite; }

private:
    std::map<QString, std::map<QString, QString>> m_sections;
    Texts m_lastWrite;
};

} // namespace Fuzz
