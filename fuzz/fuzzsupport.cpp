/*
 * Sets up a fuzzing process, ends it when an invariant breaks, and turns raw input into lines,
 * files and typed values. One temporary folder, made on first use, holds both the settings folders
 * and the input files. Targets register themselves in a shared map during static initialisation,
 * before a test program looks them up. Snapshots of a control are taken before and after a step
 * and compared, and the in-memory settings store keeps its sections in nested maps.
 */
#include "fuzzsupport.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Fuzz {
namespace {

std::unique_ptr<QTemporaryDir> g_folder;
std::function<void(const QString &)> g_failureHandler;

// A local static is built on the first call. Targets register from static initialisers in other
// source files, whose order is not fixed, so a plain global might not exist yet.
std::map<std::string, Target> &registry()
{
    static std::map<std::string, Target> targets;
    return targets;
}

} // namespace

// The folders and variables come before the application object, so that Qt code asking for its
// standard paths finds the private ones. QCoreApplication keeps a reference to argc, so the
// caller's argc and argv must outlive it.
void initialise(int *argc, char ***argv)
{
    const QString folder = workFolder();
    for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
        const QString path = folder + u'/' + QString::fromLatin1(variable).toLower();
        QDir().mkpath(path);
        qputenv(variable, QFile::encodeName(path));
    }
    // Never destroyed: at exit, Qt's own statics may already be gone.
    if (!QCoreApplication::instance())
        new QCoreApplication(*argc, *argv);
}

QString workFolder()
{
    if (!g_folder) {
        g_folder = std::make_unique<QTemporaryDir>();
        if (!g_folder->isValid()) {
            std::fprintf(stderr, "cannot make a temporary folder: %s\n", g_folder->errorString().toLocal8Bit().constData());
            std::abort();
        }
    }
    return g_folder->path();
}

QString inputFile(const QString &name, QByteArrayView bytes)
{
    const QString path = workFolder() + u'/' + name;
    QFile file(path);
    // Comparing the count also catches a short write. The file closes on return, so buffered bytes
    // are written out before the caller opens the path.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes.data(), bytes.size()) != bytes.size())
        fail("the target can write its input to a file", path + QStringLiteral(": ") + file.errorString());
    return path;
}

void fail(const char *invariant, const QString &detail)
{
    const QString message = QStringLiteral("Invariant broken: %1\n%2").arg(QLatin1String(invariant), detail);
    // The handler has to leave by other means than returning, such as an exception. The work
    // folder then survives, and a replay can go on to its next input.
    if (g_failureHandler)
        g_failureHandler(message);
    std::fprintf(stderr, "\n*** %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    // The fuzzer keeps the input; the process's folders go before the abort
    // that skips every destructor.
    g_folder.reset();
    std::abort();
}

void setFailureHandler(std::function<void(const QString &)> handler)
{
    g_failureHandler = std::move(handler);
}

bool registerTarget(const char *name, Target target)
{
    // A second target with the same name replaces the first.
    registry()[name] = target;
    return true;
}

const std::map<std::string, Target> &targets()
{
    return registry();
}

// The views point into the input, which must outlive them. "a\n\nb" gives "a", an empty line and
// "b", while "a\n" gives only "a" and empty input gives no lines.
QList<QByteArrayView> lines(QByteArrayView input)
{
    QList<QByteArrayView> result;
    qsizetype start = 0;
    while (start < input.size()) {
        qsizetype end = input.indexOf('\n', start);
        if (end < 0)
            end = input.size();
        result << input.sliced(start, end - start);
        start = end + 1;
    }
    return result;
}

QVariant hostValue(QByteArrayView token)
{
    if (token.size() < 2 || token[1] != ':')
        return QVariant(QString::fromUtf8(token));
    const QByteArray text = token.sliced(2).toByteArray();
    // Text that is no number parses as 0. The unsigned parse is separate because
    // 18446744073709551615 does not fit a qlonglong. The casts below then narrow: "c:300" becomes
    // 44.
    const qlonglong n = text.trimmed().toLongLong();
    const qulonglong un = text.trimmed().toULongLong();
    switch (token[0]) {
    case 'e':
        return QVariant();
    case 'b':
        return QVariant(n != 0 || text.trimmed() == "true");
    case 'c':
        return QVariant::fromValue(qint8(n));
    case 'C':
        return QVariant::fromValue(quint8(un));
    case 'h':
        return QVariant::fromValue(qint16(n));
    case 'w':
        return QVariant::fromValue(quint16(un));
    case 'i':
        return QVariant::fromValue(qint32(n));
    case 'u':
        return QVariant::fromValue(quint32(un));
    case 'l':
        return QVariant::fromValue(qint64(n));
    case 'q':
        return QVariant::fromValue(quint64(un));
    case 'f':
        return QVariant::fromValue(float(text.trimmed().toDouble()));
    case 'd':
        return QVariant(text.trimmed().toDouble());
    case 'D': {
        double d = 0;
        // Padding with zeros or cutting to exactly eight bytes keeps the copy inside the buffer
        // for a TEXT of any length.
        std::memcpy(&d, text.leftJustified(sizeof d, '\0', true).constData(), sizeof d);
        return QVariant(d);
    }
    case 's':
        return QVariant(QString::fromUtf8(text));
    case 'y':
        return QVariant(text);
    case 'x':
        return QVariant(QByteArray::fromHex(text));
    case 'L':
        return QVariant(QString::fromUtf8(text).split(u','));
    case 'o':
        // The remainder keeps the date within 99999 days either side of 2000-01-01: "o:100001"
        // gives 2000-01-02.
        return QVariant(QDate(2000, 1, 1).addDays(n % 100000));
    default:
        return QVariant(QString::fromUtf8(token));
    }
}

ControlState::ControlState(const OrvoComm &control)
    : panel(control.panel()),
      job(control.printJob()),
      unmatchedSpoolPrinter(control.unmatchedSpoolPrinter()),
      printerListError(control.printerListError().number())
{
    // Both lists grow by one entry for each name, a failed get adding an invalid value, so an
    // index means the same property in values, errors and propertyNames().
    for (const QString &name : OrvoComm::propertyNames()) {
        const Result<QVariant> r = control.getProperty(name);
        values << (r.ok() ? r.value() : QVariant());
        errors << r.error().number();
    }
}

// Reads as a change from this state to the other one, so call it on the earlier snapshot. The job
// is reported by its sizes alone, which can be equal although the bytes differ.
QString ControlState::differences(const ControlState &other) const
{
    QStringList found;
    const QStringList names = OrvoComm::propertyNames();
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (values[i] != other.values[i] || errors[i] != other.errors[i]) {
            found << QStringLiteral("%1: %2 (error %3) -> %4 (error %5)")
                         .arg(names[i], describe(values[i]), QString::number(errors[i]),
                              describe(other.values[i]), QString::number(other.errors[i]));
        }
    }
    if (!(panel == other.panel))
        found << QStringLiteral("the panel");
    if (job != other.job)
        found << QStringLiteral("the print job: %1 -> %2 bytes").arg(job.size()).arg(other.job.size());
    if (unmatchedSpoolPrinter != other.unmatchedSpoolPrinter)
        found << QStringLiteral("the unmatched spool printer");
    if (printerListError != other.printerListError)
        found << QStringLiteral("the printer list's error");
    return found.join(QStringLiteral("; "));
}

QStringList texts(std::initializer_list<const char *> names)
{
    QStringList list;
    for (const char *name : names)
        list << QLatin1String(name);
    return list;
}

QString describe(const QVariant &value)
{
    if (!value.isValid())
        return QStringLiteral("Empty");
    return QStringLiteral("%1(\"%2\")").arg(QString::fromLatin1(value.typeName()), value.toString());
}

} // namespace Fuzz

namespace Fuzz {

// A section that was never written reads as an empty one, not as an error.
Result<SettingsStore::Section> MemorySettingsStore::readSection(const QString &section) const
{
    if (section.isEmpty())
        return OrvoError::invalidProcedureCall();
    Section found;
    if (const auto it = m_sections.find(section); it != m_sections.end()) {
        for (const auto &[key, text] : it->second)
            found.set(key, text);
    }
    return found;
}

// Merges into what is stored: writing B=3 over A=1, B=2 leaves A=1, B=3. A refused write leaves
// the record of the last write as it was.
OrvoError MemorySettingsStore::writeSection(const QString &section, const Texts &texts)
{
    if (section.isEmpty())
        return OrvoError::invalidProcedureCall();
    m_lastWrite = texts;
    for (const auto &[key, text] : texts)
        m_sections[section][key] = text;
    return {};
}

} // namespace Fuzz
