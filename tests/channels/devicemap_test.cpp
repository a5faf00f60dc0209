// The device map: which device stands behind each port, and why a map that
// exists but cannot be used stops the job instead of sending it elsewhere.
#include "devicemap.h"
#include "enumerations.h"
#include "messagesink.h"
#include "orvocomm.h"
#include "orvolink.h"
#include "printersource.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Builds a control on the direct parallel protocol with "job" already in its buffer. It uses the
// real channel factory, so OrvoComm_Print() goes through the device map and opens real devices. A
// test may change the protocol or port afterwards; the buffered job stays.
std::unique_ptr<OrvoComm> parallelControl(qint16 port)
{
    auto c = std::make_unique<OrvoComm>(OrvoCommServices{
        std::make_shared<FixedPrinterSource>(), OrvoLink::channelFactory(), standardErrorMessageSink()});
    c->setProtocol(OC_DirectParallel);
    c->setParallelPortNum(port);
    c->OrvoComm_Output("job");
    return c;
}

// Parses each text with fromText() and looks for the row's problem as a part of the error's
// description, so the rows need not spell out the whole message. The description must also name
// the source that was passed in, which serves only as a label here: no file of that name has to
// exist.
TEST(DeviceMap, ReadsEntriesAndRefusesEveryLineThatIsNotOne)
{
    const QString source = u"/etc/test/devices.conf"_s;
    const struct {
        const char *what;
        QByteArray text;
        const char *problem; // empty: the map is good
    } cases[] = {
        {"comments, blank lines, case, blanks and CR LF",
         "# printers\r\n\r\n  lpt3 = /dev/usb/lp1 \r\nCOM2=/dev/ttyUSB0\ncom99=/dev/pts/4\n", ""},
        {"an empty file", "", ""},
        {"a colon for the equals sign", "# x\nLPT1:/dev/x\n", "line 2: 'LPT1:/dev/x' is not NAME=PATH"},
        {"an empty value", "LPT1=\n", "line 1: no device path for LPT1"},
        {"blanks for a value", "LPT1 =   \n", "line 1: no device path for LPT1"},
        {"a port beyond LPT4", "LPT5=/dev/lp4\n", "line 1: unknown port 'LPT5'"},
        {"COM0", "COM0=/dev/ttyS0\n", "unknown port 'COM0'"},
        {"COM100", "COM100=/dev/ttyS0\n", "unknown port 'COM100'"},
        {"a leading zero", "COM01=/dev/ttyS0\n", "unknown port 'COM01'"},
        {"another name", "PRN=/dev/lp0\n", "unknown port 'PRN'"},
        {"no name", "=/dev/lp0\n", "line 1: unknown port ''"},
        {"a relative path", "LPT1=lp0\n", "line 1: the device path for LPT1 is not an absolute path"},
        {"a port given twice", "LPT1=/dev/a\n#\nlpt1=/dev/b\n", "line 3: LPT1 is given again (first on line 1)"},
        {"bytes that are not UTF-8", "LPT1=/dev/\xff\n", "line 1: 'LPT1=/dev/\\xff' is not valid UTF-8 text"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Result<DeviceMap> map = DeviceMap::fromText(c.text, source);
        if (!*c.problem) {
            // An ASSERT leaves the whole test, not just the row; SCOPED_TRACE adds the row's name
            // to the report.
            ASSERT_TRUE(map.ok()) << map.error().toString().toStdString();
            continue;
        }
        ASSERT_FALSE(map.ok());
        EXPECT_EQ(map.error().number(), OrvoError::BadFileName);
        const QString text = map.error().description();
        EXPECT_TRUE(text.contains(u"device map '/etc/test/devices.conf'"_s)) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(c.problem))) << text.toStdString();
    }

    // Uses the first row again, so the row that maps lpt3, COM2 and com99 must stay at the top of
    // the table.
    const Result<DeviceMap> good = DeviceMap::fromText(cases[0].text, source);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good.value().entry(u"LPT3"_s), u"/dev/usb/lp1"_s);
    // Case is ignored on both sides: the map says COM2 and is asked for com2, while its lpt3 is
    // asked for as LPT3.
    EXPECT_EQ(good.value().entry(u"com2"_s), u"/dev/ttyUSB0"_s);
    EXPECT_EQ(good.value().entry(u"COM99"_s), u"/dev/pts/4"_s);
    // A port that the map leaves out gives an empty string and not an error; the caller then falls
    // back on the system's device.
    EXPECT_EQ(good.value().entry(u"LPT1"_s), QString());
}

// Pins down which device a port gets without a map entry. Port n stands for device number n - 1,
// so LPT2 means lp1. The plain lp name comes first, the one under usb is taken only when it alone
// exists, and with neither present the plain name is still returned, so that a later open can
// report it.
TEST(DeviceMap, APortWithoutAnEntryUsesTheSystemsDevice)
{
    // A folder standing in for /dev, with the device files that each row has.
    const struct {
        QStringList present;
        const char *lpt1;
        const char *lpt2;
    } cases[] = {
        {{}, "lp0", "lp1"},
        {{u"lp0"_s}, "lp0", "lp1"},
        {{u"usb/lp0"_s}, "usb/lp0", "lp1"},
        {{u"lp0"_s, u"usb/lp0"_s}, "lp0", "lp1"},
        {{u"usb/lp0"_s, u"usb/lp1"_s}, "usb/lp0", "usb/lp1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.present.join(u", "_s).toStdString());
        QTemporaryDir root;
        // Made for each row, also where it stays empty: the folder alone must not draw the choice
        // towards usb.
        QDir(root.path()).mkdir(u"usb"_s);
        for (const QString &device : c.present)
            writeWholeFile(root.filePath(device), {});
        const Result<DeviceMap> map = DeviceMap::fromText("", u"unused"_s);
        ASSERT_TRUE(map.ok());
        EXPECT_EQ(map.value().parallelDevice(1, root.path()).path, root.filePath(QLatin1String(c.lpt1)));
        // Each port is decided by its own files: with only usb/lp0 present, port 1 gets usb/lp0
        // while port 2 still gets lp1.
        EXPECT_EQ(map.value().parallelDevice(2, root.path()).path, root.filePath(QLatin1String(c.lpt2)));
        // Without an entry the origin is the bare port name; with one, the map's source follows in
        // brackets, as checked further down.
        EXPECT_EQ(map.value().parallelDevice(1, root.path()).origin, u"LPT1"_s);
    }

    // An entry wins over whatever the system has, and says where it came from.
    QTemporaryDir root;
    // Gives the system a usable device for LPT2, so the check shows the entry winning and not
    // merely filling a gap.
    writeWholeFile(root.filePath(u"lp1"_s), {});
    const Result<DeviceMap> map = DeviceMap::fromText("LPT2=/srv/printer\n", u"/home/u/devices.conf"_s);
    ASSERT_TRUE(map.ok());
    const DeviceMap::Device device = map.value().parallelDevice(2, root.path());
    EXPECT_EQ(device.path, u"/srv/printer"_s);
    EXPECT_EQ(device.origin, u"LPT2 (from /home/u/devices.conf)"_s);
}

// Puts something unusable where the map file belongs and checks that load() reports it with the
// row's number and the map's path. The rows share one configuration folder and build on what the
// row before left there, so they cannot be reordered or dropped one by one.
TEST(DeviceMap, AMapFileThatCannotBeUsedIsAnErrorNamingIt)
{
    TemporaryUserConfig config;
    // Makes sure that load() will look inside the temporary configuration before the rows start
    // deleting and replacing files at that path.
    EXPECT_EQ(DeviceMap::mapFilePath(), config.deviceMapPath());
    const QString map = config.deviceMapPath();

    // The last row's map is one comment line of 1024 * 1024 + 1 = 1,048,577 characters. Its
    // content would be acceptable, so only its size can be the reason for refusing it.
    const struct {
        const char *what;
        std::function<void()> make;
        int number; // 0: loads
        const char *mentions;
    } cases[] = {
        {"missing: the defaults", [&] { config.removeDeviceMap(); }, 0, ""},
        {"a folder", [&] { config.removeDeviceMap(); QDir().mkpath(map); }, OrvoError::PathFileAccessError,
         "is a folder, not a regular file"},
        {"a FIFO, which must not hold the job",
         [&] { QDir().rmdir(map); ASSERT_EQ(::mkfifo(QFile::encodeName(map).constData(), 0600), 0); },
         OrvoError::PathFileAccessError, "is a special file, not a regular file"},
        {"a socket",
         [&] {
             // Takes away the FIFO of the row before: bind() creates the socket file itself and
             // fails if the name is in use.
             QFile::remove(map);
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const QByteArray native = QFile::encodeName(map);
             // sun_path is a short fixed array. The strict comparison leaves room for the
             // terminating zero, which the zeroed address already holds after the copied bytes.
             ASSERT_LT(size_t(native.size()), sizeof address.sun_path);
             memcpy(address.sun_path, native.constData(), size_t(native.size()));
             // The socket file outlasts its descriptor, so load() still finds a socket at the
             // map's path after the close.
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
             ::close(fd);
         },
         OrvoError::DeviceIoError, ""},
        {"a folder in its path that is a file",
         [&] {
             // The socket has to go first, because rmdir() removes only an empty folder. A plain
             // file then takes the folder's name, so the map's path leads through something that
             // is not a folder.
             QFile::remove(map);
             QDir(config.path()).rmdir(u"orvolink"_s);
             writeWholeFile(config.path() + u"/orvolink"_s, "not a folder");
         },
         OrvoError::PathNotFound, "Not a directory"},
        {"a bad line",
         [&] {
             // Removes the plain file, so that the map's folder can exist again for this row and
             // the next.
             QFile::remove(config.path() + u"/orvolink"_s);
             config.writeDeviceMap(u"LPT1=/dev/null\nLPT1=/dev/zero\n"_s);
         },
         OrvoError::BadFileName, "line 2: LPT1 is given again"},
        {"larger than any map", [&] { config.writeDeviceMap(QString(1024 * 1024 + 1, u'#')); },
         OrvoError::BadFileName, "too large for a device map"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // An ASSERT inside one of these functions returns from that function alone: the failed
        // setup is reported and load() still runs.
        c.make();
        const Result<DeviceMap> loaded = DeviceMap::load();
        // Having no map at all is the one case that loads, since a map is optional.
        if (c.number == 0) {
            ASSERT_TRUE(loaded.ok()) << loaded.error().toString().toStdString();
            continue;
        }
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error().number(), c.number) << loaded.error().toString().toStdString();
        EXPECT_TRUE(loaded.error().description().contains(map)) << loaded.error().toString().toStdString();
        EXPECT_TRUE(loaded.error().description().contains(QLatin1String(c.mentions)))
            << loaded.error().toString().toStdString();
    }
}

TEST(DeviceMap, AMapThatCannotBeReadIsAnError)
{
    // The effective user counts here, because that is whose rights the kernel checks when a file
    // is opened.
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, which reads any file";
    TemporaryUserConfig config;
    config.writeDeviceMap(u"LPT1=/dev/null\n"_s);
    // Mode 0 takes the read right from the owner too. The file exists and its line is valid, so
    // only the reading can fail.
    ASSERT_EQ(::chmod(QFile::encodeName(config.deviceMapPath()).constData(), 0), 0);
    const Result<DeviceMap> loaded = DeviceMap::load();
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().number(), OrvoError::PermissionDenied);
    EXPECT_TRUE(loaded.error().description().contains(config.deviceMapPath()));
}

// Follows device map errors up to the result of OrvoComm_Print(), for parallel and serial ports,
// and checks what a failed print leaves behind: the job still in the buffer and no byte in the
// files. The second part does the same for ports without an entry, whose messages carry the port
// name but no map.
TEST(DeviceMap, ItsErrorsReachTheCallerOfPrintAndNothingIsSent)
{
    TemporaryUserConfig config;
    const QString map = config.deviceMapPath();
    const QString lpt1 = config.path() + u"/lpt1"_s;
    const QString plainFile = config.path() + u"/plain"_s;
    writeWholeFile(plainFile, {});
    // Carries its own line end, so that a row only has to put "LPT1=" or "COM1=" in front to get a
    // complete map. Nothing creates the path.
    const QByteArray gone = QFile::encodeName(config.path()) + "/gone\n";
    // Every error about a port starts with the port, and with the map when
    // the map chose its device; the parallel and the serial ports alike.
    const struct {
        const char *what;
        qint32 protocol;
        QByteArray map;
        int number;
        QString startsWith;
    } cases[] = {
        {"a malformed line, LPT", OC_DirectParallel, "LPT1:/dev/x\n", OrvoError::BadFileName,
         u"Bad file name or number: device map '%1' line 1: 'LPT1:/dev/x' is not NAME=PATH"_s.arg(map)},
        {"a malformed line, COM", OC_DirectSerial, "COM1:/dev/x\n", OrvoError::BadFileName,
         u"Bad file name or number: device map '%1' line 1: 'COM1:/dev/x' is not NAME=PATH"_s.arg(map)},
        {"a missing device the map chose, LPT", OC_DirectParallel, "LPT1=" + gone, OrvoError::FileNotFound,
         u"LPT1 (from %1): File not found: cannot open '%2/gone'"_s.arg(map, config.path())},
        {"a missing device the map chose, COM", OC_DirectSerial, "COM1=" + gone, OrvoError::FileNotFound,
         u"COM1 (from %1): File not found: cannot open '%2/gone'"_s.arg(map, config.path())},
        {"a file the map chose for a serial port", OC_DirectSerial, "COM1=" + QFile::encodeName(plainFile) + '\n',
         OrvoError::PathFileAccessError, u"COM1 (from %1): "_s.arg(map)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        config.writeDeviceMap(c.map);
        auto control = parallelControl(1);
        // Replaces the parallel protocol set by the helper. The serial port number is not set
        // here, so the COM1 rows rest on the control's default port.
        control->setProtocol(c.protocol);
        const OrvoError error = control->OrvoComm_Print();
        EXPECT_EQ(error.number(), c.number) << error.toString().toStdString();
        EXPECT_TRUE(error.description().startsWith(c.startsWith)) << error.toString().toStdString();
        EXPECT_TRUE(sameBytes("job", control->printJob()));
        EXPECT_TRUE(readWholeFile(lpt1).isEmpty());
        // Matters for the last row, where the map sends a serial port to this existing ordinary
        // file: it must be refused before anything is written.
        EXPECT_TRUE(readWholeFile(plainFile).isEmpty());
    }

    // A port the map does not name goes to the system's device, and says so.
    config.writeDeviceMap(u"LPT1=%1\n"_s.arg(lpt1));
    // Device numbers start at 0 and port numbers at 1, so LPT2 leads to /dev/lp1 and COM99 to
    // /dev/ttyS98.
    const struct {
        qint32 protocol;
        const char *device;
        const char *startsWith;
    } unmapped[] = {
        {OC_DirectParallel, "/dev/lp1", "LPT2: File not found: cannot open '/dev/lp1'"},
        {OC_DirectSerial, "/dev/ttyS98", "COM99: File not found: cannot open '/dev/ttyS98'"},
    };
    // The usb name is checked too, because LPT2 would fall back on it when /dev/lp1 is missing,
    // and a real printer would then get the job.
    for (const char *device : {"/dev/lp1", "/dev/usb/lp1", "/dev/ttyS98"}) {
        if (QFileInfo::exists(QString::fromLatin1(device)))
            GTEST_SKIP() << "this machine has " << device << "; nothing is sent to it";
    }
    for (const auto &u : unmapped) {
        SCOPED_TRACE(u.device);
        auto control = parallelControl(2);
        // Both port numbers are set on each control, and the protocol decides which of them
        // counts.
        control->setSerialPortNum(99);
        control->setProtocol(u.protocol);
        const OrvoError error = control->OrvoComm_Print();
        EXPECT_EQ(error.number(), OrvoError::FileNotFound);
        EXPECT_TRUE(error.description().startsWith(QLatin1String(u.startsWith))) << error.toString().toStdString();
    }
}

} // namespace
