// The C interface's own handling of its arguments, on an instance that
// orvo_create made with the system's channels. Each line of the input is
// one call:
//   c TEXT                            orvo_create(TEXT) beside the instance
//   i|I MEMBER KIND COUNT ARGUMENT... orvo_invoke (I: with no result)
//   t MEMBER KIND COUNT ARGUMENT...   orvo_invoke from another thread
//   w STALL_MS                        orvo_wait
//   f|F INDEX                         orvo_failed_print (F: with no print)
//   r                                 orvo_release, then calls on what it ended
// MEMBER is hexadecimal, KIND and COUNT decimal, any 32-bit number; COUNT
// "*" is the number of arguments given, and a COUNT above it passes no
// argument array. An ARGUMENT is e (empty), i:N (16-bit, N any number),
// l:N (32-bit), b:N (Boolean), s:TEXT, t:HEX (a text of any bytes), n:LEN
// (a text of LEN bytes without its bytes), r:TYPE:N (any type code), @ok or
// @bad (a file path that can be written, or not).
//
// A print runs only where it reaches no printer and no network: over the
// parallel ports, which a device map of the target's sends to files, or to
// the two output files above; other prints are left out. What must hold:
// - orvo_create makes an instance for "OrvoLink.OrvoComm" alone;
// - a call's status is 0, a call fault (-1, -2, -3) or an error number, and
//   an error number alone has a description;
// - a call fault, a refused argument and any other failing call (but a
//   print's, and LoadSettings', which applies keys up to the failing one)
//   change nothing; so does a call from another thread, which gives 5;
// - a get gives a value of the member's type, a text with its bytes;
// - every call has the effect and the error of the same call made by an
//   automation host with the values of those types (but a print's error,
//   whose channel differs);
// - orvo_wait refuses a stall below 1 and reports on the prints since the
//   wait before: the first failed print's number, the same again when
//   called again, and orvo_failed_print tells each failed print in order
//   with its place, then nothing;
// - after orvo_release, every call gives 91 and changes nothing.
#include "fuzztarget.h"

#include "automation.h"
#include "fakechannels.h"
#include "inisettingsstore.h"
#include "messagesink.h"
#include "orvolink.h"
#include "orvolink_c.h"

#include <QDir>
#include <QFile>

#include <cstring>
#include <limits>
#include <optional>
#include <thread>

namespace {

using Automation::Type;

// The target's files: the device map's files and the output files.
struct Files {
    QString folder;
    QString writable;   // @ok
    QString unwritable; // @bad: in a folder that does not exist
};

const Files &files()
{
    static const Files made = [] {
        // Everything the instance reads and writes per user must be the
        // process's own: the fuzzer's and the test program's folders are.
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (config.isEmpty() || qEnvironmentVariable("XDG_DATA_HOME").isEmpty())
            Fuzz::fail("the C interface target runs with private per-user folders", config);
        Files f;
        f.folder = Fuzz::workFolder() + QStringLiteral("/c_interface");
        f.writable = f.folder + QStringLiteral("/out.prn");
        f.unwritable = f.folder + QStringLiteral("/no-folder/out.prn");
        QDir().mkpath(f.folder);
        QDir().mkpath(config + QStringLiteral("/orvolink"));
        // LPT2 cannot be opened; the others are files.
        QByteArray map("# the C interface target's parallel ports\n");
        for (int port = 1; port <= 4; ++port) {
            const QString device = port == 2 ? f.unwritable : f.folder + QStringLiteral("/lpt%1").arg(port);
            map += QStringLiteral("LPT%1=%2\n").arg(port).arg(device).toUtf8();
        }
        QFile mapFile(config + QStringLiteral("/orvolink/devices.conf"));
        if (!mapFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || mapFile.write(map) != map.size())
            Fuzz::fail("the target can write its device map", mapFile.fileName());
        // No print scheduler: the printer list fails at once.
        qputenv("CUPS_SERVER", QFile::encodeName(f.folder + QStringLiteral("/no-scheduler.sock")));
        return f;
    }();
    return made;
}

// A C value and the bytes its text points at.
struct Value {
    OrvoValue c{0, 0, nullptr, 0};
    QByteArray bytes;
    bool textless = false; // a length without bytes
};

qint32 number(const QByteArray &text)
{
    return qint32(quint32(text.trimmed().toLongLong()));
}

Value valueOf(const QByteArray &token)
{
    Value v;
    const QByteArray rest = token.mid(2);
    auto text = [&v](QByteArray bytes) {
        v.bytes = std::move(bytes);
        v.c = {8, 0, nullptr, size_t(v.bytes.size())};
    };
    if (token == "@ok") {
        text(QFile::encodeName(files().writable));
    } else if (token == "@bad") {
        text(QFile::encodeName(files().unwritable));
    } else if (token.startsWith("i:")) {
        v.c = {2, number(rest), nullptr, 0};
    } else if (token.startsWith("l:")) {
        v.c = {3, number(rest), nullptr, 0};
    } else if (token.startsWith("b:")) {
        v.c = {11, number(rest), nullptr, 0};
    } else if (token.startsWith("s:")) {
        text(rest);
    } else if (token.startsWith("t:")) {
        text(QByteArray::fromHex(rest));
    } else if (token.startsWith("n:")) {
        v.c = {8, 0, nullptr, size_t(rest.trimmed().toULongLong())};
        v.textless = true;
    } else if (token.startsWith("r:")) {
        const QList<QByteArray> parts = rest.split(':');
        v.c = {number(parts.value(0)), number(parts.value(1)), nullptr, 0};
    }
    return v;
}

// The same value as an automation host passes it; nothing for one that
// the C interface refuses before any member sees it.
std::optional<QVariant> hostValue(const Value &v)
{
    switch (v.c.type) {
    case 0:
        return QVariant();
    case 2:
        if (v.c.integer < std::numeric_limits<qint16>::min() || v.c.integer > std::numeric_limits<qint16>::max())
            return std::nullopt;
        return QVariant::fromValue(qint16(v.c.integer));
    case 3:
        return QVariant::fromValue(qint32(v.c.integer));
    case 8:
        if (v.textless && v.c.length > 0)
            return std::nullopt;
        return QVariant(v.bytes);
    case 11:
        return QVariant(v.c.integer != 0);
    default:
        return std::nullopt;
    }
}

int expectedRefusal(const Value &v)
{
    switch (v.c.type) {
    case 0:
    case 3:
    case 11:
        return 0;
    case 2:
        return hostValue(v) ? 0 : OrvoError::Overflow;
    case 8:
        return hostValue(v) ? 0 : 5;
    default:
        return OrvoError::TypeMismatch;
    }
}

// The C result as the automation host's value of that type.
QVariant resultValue(const OrvoValue &result)
{
    switch (result.type) {
    case 2:
        return QVariant::fromValue(qint16(result.integer));
    case 3:
        return QVariant::fromValue(qint32(result.integer));
    case 8:
        return QVariant(QByteArray(result.text, qsizetype(result.length)));
    case 11:
        return QVariant(result.integer != 0);
    default:
        return {};
    }
}

struct Messages {
    QStringList texts;
};

void collect(void *user, const char *caption, const char *text)
{
    static_cast<Messages *>(user)->texts << QString::fromUtf8(caption) + QStringLiteral(": ") + QString::fromUtf8(text);
}

// What the reports of orvo_wait must say: the failed prints since the wait
// before, each with its place and its number (0 where a message told of it
// and the number is not known here).
struct PrintLog {
    int prints = 0; // since the wait before
    QList<std::pair<int, int>> failed;
    int reported = 0; // what the last wait returned
    QList<std::pair<int, int>> reportedFailed;
    bool waited = false;
};

struct Instance {
    OrvoComm *comm = nullptr;
    Messages messages;
};

bool isPrint(qint32 member)
{
    return member == Automation::Member::OrvoComm_Print || member == Automation::Member::OrvoComm_PrintTestPage;
}

// Whether a print would stay among the target's files.
bool printStaysHere(const OrvoComm &comm)
{
    if (comm.Protocol() == 0)
        return comm.ParallelPortNum() >= 1 && comm.ParallelPortNum() <= 4;
    if (comm.Protocol() == 4)
        return comm.OutputFile() == files().writable || comm.OutputFile() == files().unwritable;
    return false;
}

void checkReleased(OrvoComm *released, const QString &what)
{
    OrvoValue result{3, 7, nullptr, 0};
    const OrvoValue argument{3, 1, nullptr, 0};
    int32_t place = 7;
    if (orvo_invoke(released, Automation::Member::Protocol, Automation::Let, &argument, 1, &result) != 91
        || result.type != 0 || orvo_wait(released, 1000) != 91 || orvo_failed_print(released, 0, &place) != 91
        || place != 0 || std::strlen(orvo_error_description(released)) == 0)
        Fuzz::fail("every call on an instance that is not there gives 91", what);
    // These return nothing and must do nothing.
    orvo_release(released);
    orvo_set_message_handler(released, collect, nullptr);
}

} // namespace

FUZZ_TARGET(c_interface)
{
    const Files &where = files();
    QFile::remove(IniSettingsStore::userFilePath());
    for (const QString &name : QDir(where.folder).entryList(QDir::Files))
        QFile::remove(where.folder + u'/' + name);

    Instance instance;
    instance.comm = orvo_create("OrvoLink.OrvoComm");
    if (!instance.comm)
        Fuzz::fail("orvo_create makes an instance", QString());
    orvo_set_message_handler(instance.comm, collect, &instance.messages);
    OrvoComm &comm = *instance.comm;
    // An automation host's control beside it, with channels that record.
    OrvoComm twin(OrvoCommServices{OrvoLink::printerSource(), fakeChannels(std::make_shared<FakeDeliveries>()),
                                   std::make_shared<FunctionMessageSink>([](const QString &) {}),
                                   std::make_shared<IniSettingsStore>()});
    twin.InitProperties();
    PrintLog log;
    bool released = false;

    for (const QByteArrayView line : Fuzz::lines(Fuzz::bytes(data, size))) {
        if (line.isEmpty())
            continue;
        const QString what = QStringLiteral("line: ") + QString::fromUtf8(line);
        const QList<QByteArray> words = line.toByteArray().split(' ');
        const QByteArray &op = words.first();
        const Fuzz::ControlState before(comm);

        if (op == "c") {
            const QByteArray id = line.size() > 2 ? line.sliced(2).toByteArray() : QByteArray();
            OrvoComm *made = orvo_create(id.constData());
            const bool expected = std::strcmp(id.constData(), "OrvoLink.OrvoComm") == 0;
            if ((made != nullptr) != expected)
                Fuzz::fail("orvo_create makes an instance for \"OrvoLink.OrvoComm\" alone", what);
            orvo_release(made);
            if (!(Fuzz::ControlState(comm) == before))
                Fuzz::fail("another instance changes nothing of this one", what);
            continue;
        }
        if (op == "w") {
            const int32_t stall = words.size() > 1 ? number(words[1]) : 1000;
            const int32_t got = orvo_wait(&comm, stall);
            const QByteArray description = orvo_error_description(&comm);
            if (stall < 1) {
                if (got != 5 || description.isEmpty())
                    Fuzz::fail("orvo_wait refuses a stall below 1 with 5 and says why", what);
                continue;
            }
            if (log.prints > 0 || !log.waited) {
                log.reported = log.failed.isEmpty() ? 0 : log.failed.first().second;
                log.reportedFailed = log.failed;
                log.failed.clear();
                log.prints = 0;
                log.waited = true;
            }
            const bool numberKnown = log.reportedFailed.isEmpty() || log.reportedFailed.first().second != 0;
            if ((log.reportedFailed.isEmpty() ? got != 0 : got <= 0) || (numberKnown && got != log.reported)
                || (got != 0) == description.isEmpty())
                Fuzz::fail("orvo_wait gives the first failed print's number since the wait before, with its description",
                           what + QStringLiteral(": %1, expected %2 of %3 failed").arg(got).arg(log.reported).arg(log.reportedFailed.size()));
            // Once the number is seen, later waits without prints give it again.
            if (!numberKnown)
                log.reportedFailed.first().second = log.reported = got;
            continue;
        }
        if (op == "f" || op == "F") {
            const int32_t index = words.size() > 1 ? number(words[1]) : 0;
            int32_t place = -7;
            const int32_t got = orvo_failed_print(&comm, index, op == "f" ? &place : nullptr);
            const QByteArray description = orvo_error_description(&comm);
            const bool inRange = log.waited && index >= 0 && index < log.reportedFailed.size();
            if (!inRange) {
                if (got != 0 || (op == "f" && place != 0) || !description.isEmpty())
                    Fuzz::fail("orvo_failed_print gives nothing past the failed prints", what);
                continue;
            }
            const auto &[expectedPlace, expectedNumber] = log.reportedFailed[index];
            if (got <= 0 || (expectedNumber != 0 && got != expectedNumber) || (op == "f" && place != expectedPlace)
                || description.isEmpty())
                Fuzz::fail("orvo_failed_print tells each failed print with its place, number and description",
                           what + QStringLiteral(": %1 at %2, expected %3 at %4").arg(got).arg(place).arg(expectedNumber).arg(expectedPlace));
            continue;
        }
        if (op == "r") {
            orvo_release(&comm);
            released = true;
            checkReleased(instance.comm, what);
            break;
        }
        if ((op != "i" && op != "I" && op != "t") || words.size() < 4)
            continue;

        // orvo_invoke.
        bool hex = false;
        const qint32 member = qint32(words[1].toLongLong(&hex, 16));
        const qint32 kind = number(words[2]);
        QList<Value> values;
        for (qsizetype k = 4; k < words.size(); ++k)
            values << valueOf(words[k]);
        std::vector<OrvoValue> array;
        for (Value &v : values) {
            if (v.c.type == 8 && !v.textless)
                v.c.text = v.bytes.constData();
            array.push_back(v.c);
        }
        const qint32 count = words[3] == "*" ? qint32(values.size()) : number(words[3]);
        // A count beyond the values given comes with no array at all: the
        // interface must not read past what the host has.
        const OrvoValue *args = count >= 0 && count <= qint32(values.size()) ? array.data() : nullptr;
        const Automation::Lookup found = Automation::lookup(member, Automation::Kind(kind));
        const bool fitsCount = found.operation && count == Automation::argumentCount(*found.operation)
                               && (count == 0 || args);
        const bool printing = fitsCount && isPrint(member);
        if (printing && !printStaysHere(comm))
            continue;

        if (op == "t") {
            const QByteArray ownDescription = orvo_error_description(&comm);
            int32_t status = 0;
            QByteArray foreignDescription;
            std::thread([&] {
                status = orvo_invoke(&comm, member, kind, args, count, nullptr);
                foreignDescription = orvo_error_description(&comm);
            }).join();
            if (status != 5 || foreignDescription.isEmpty() || ownDescription != orvo_error_description(&comm)
                || !(Fuzz::ControlState(comm) == before))
                Fuzz::fail("a call from another thread gives 5, says why there, and changes nothing", what);
            continue;
        }

        OrvoValue result{3, 7, nullptr, 0};
        const qsizetype messagesBefore = instance.messages.texts.size();
        const int32_t status = orvo_invoke(&comm, member, kind, args, count, op == "i" ? &result : nullptr);
        const QByteArray description = orvo_error_description(&comm);
        const Fuzz::ControlState after(comm);
        const QString outcome = what + QStringLiteral(" -> %1 (%2)").arg(status).arg(QString::fromUtf8(description));

        if (status < -3 || (status > 0) == description.isEmpty())
            Fuzz::fail("a call gives 0, a call fault or an error number, and an error alone is described", outcome);
        if (op == "i" && status != 0 && result.type != 0)
            Fuzz::fail("a failing call gives no value", outcome);
        if (status < 0) {
            const int expected = !found.operation ? int(found.status) : int(Automation::Status::WrongArgumentCount);
            if (status != expected || fitsCount)
                Fuzz::fail("a call fault is told apart: no member, no such kind, a wrong count or no arguments", outcome);
            if (!(after == before))
                Fuzz::fail("a call fault changes nothing", outcome + QStringLiteral("; changed: ") + before.differences(after));
            continue;
        }
        if (!fitsCount)
            Fuzz::fail("only a call that fits its member runs", outcome);
        const Automation::Operation &operation = *found.operation;
        if (count == 1 && expectedRefusal(values.first()) != 0) {
            if (status != expectedRefusal(values.first()) || !(after == before))
                Fuzz::fail("a value the interface cannot take is refused with its number and changes nothing", outcome);
            continue;
        }
        if (status != 0 && !printing && member != Automation::Member::LoadSettings && !(after == before))
            Fuzz::fail("a failing call changes nothing", outcome + QStringLiteral("; changed: ") + before.differences(after));
        if (op == "i" && status == 0 && operation.kind == Automation::Get) {
            if (result.type != int32_t(operation.type) || (result.type == 8 && !result.text))
                Fuzz::fail("a get gives a value of the member's type", outcome + QStringLiteral(": type %1").arg(result.type));
        } else if (op == "i" && result.type != 0) {
            Fuzz::fail("only a get gives a value", outcome);
        }

        // The same call from an automation host.
        QVariantList hostArguments;
        if (count == 1)
            hostArguments << *hostValue(values.first());
        const Automation::Outcome host = Automation::invoke(twin, member, Automation::Kind(kind), hostArguments);
        if (!printing && host.error.number() != status)
            Fuzz::fail("a call through the C interface raises what an automation host's raises",
                       outcome + QStringLiteral(" against ") + host.error.toString());
        if (op == "i" && status == 0 && operation.kind == Automation::Get && resultValue(result) != host.result)
            Fuzz::fail("a get through the C interface gives what an automation host's gives",
                       outcome + u' ' + Fuzz::describe(resultValue(result)) + QStringLiteral(" against ") + Fuzz::describe(host.result));
        if (!(after == Fuzz::ControlState(twin)))
            Fuzz::fail("a call through the C interface does what an automation host's does",
                       outcome + QStringLiteral("; differs: ") + after.differences(Fuzz::ControlState(twin)));

        if (printing) {
            ++log.prints;
            const bool toldByMessage = instance.messages.texts.size() > messagesBefore;
            if (status != 0 || toldByMessage)
                log.failed.append({log.prints, status});
        }
    }
    if (!released)
        orvo_release(&comm);
    QFile::remove(IniSettingsStore::userFilePath());
    return 0;
}
