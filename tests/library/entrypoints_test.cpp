// The entry points of the library as an in-process server, called as a COM
// host calls them: the class object, the unload answer, and the per-user
// registry that registration writes and unregistration clears.
#include "classobject.h"
#include "entrypoints.h"
#include "orvolink_c.h"
#include "serverregistry.h"
#include "testsupport.h"
#include "typelibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <functional>
#include <sys/stat.h>

namespace {

// XDG_DATA_HOME in a temporary folder for one test.
class TemporaryDataHome
{
public:
    // Whether the variable was set is kept apart from its value, because qgetenv returns an empty
    // array both for an unset variable and for an empty one.
    TemporaryDataHome() : m_previous(qgetenv("XDG_DATA_HOME")), m_had(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path()));
    }
    // Runs even when a failed ASSERT leaves the test early, so later tests see the old
    // environment. The folder is deleted after this body, when the variable no longer points to
    // it.
    ~TemporaryDataHome()
    {
        if (m_had)
            qputenv("XDG_DATA_HOME", m_previous);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    QString registry() const { return m_dir.path() + QStringLiteral("/orvolink/registry.ini"); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_had;
};

// Gives null when the call fails, so callers assert on the pointer first. The reference obtained
// here does not hold up DllCanUnloadNow, which leaves the class object's own references out of
// account.
ClassObject *classObject()
{
    void *object = nullptr;
    EXPECT_EQ(DllGetClassObject(&TypeLibrary::Ids::orvoComm, &StandardIds::classFactory, &object), HResults::ok);
    return static_cast<ClassObject *>(object);
}

// The values of one key, or nothing when the registry lacks it.
std::optional<QList<ServerRegistry::Value>> valuesOf(const QList<ServerRegistry::Key> &keys, const QByteArray &path)
{
    for (const ServerRegistry::Key &key : keys) {
        if (key.path == path)
            return key.values;
    }
    // Differs from an empty list, which means a key that exists but has no values.
    return std::nullopt;
}

QByteArray thisLibrary()
{
    // Finds the loaded file that contains DllRegisterServer. Its name may be relative or lead
    // through a link, so the canonical path is returned and callers must bring their side to the
    // same form.
    Dl_info info{};
    dladdr(reinterpret_cast<void *>(&DllRegisterServer), &info);
    return QFileInfo(QFile::decodeName(info.dli_fname)).canonicalFilePath().toLocal8Bit();
}

} // namespace

TEST(EntryPoints, AnyOtherClassIsNotAvailableAndNothingIsCreated)
{
    // Besides the null identifier these are real ones of an interface, a type library and the
    // class factory, which must not be taken for a class.
    const Guid others[] = {Guid{}, TypeLibrary::Ids::iOrvoComm, TypeLibrary::Ids::library, StandardIds::classFactory};
    for (const Guid &other : others) {
        SCOPED_TRACE(other.toString().toStdString());
        // Preset to a value other than null, so the check below proves that the failing call
        // cleared it.
        void *object = reinterpret_cast<void *>(0x1);
        EXPECT_EQ(DllGetClassObject(&other, &StandardIds::classFactory, &object), HResults::classNotAvailable);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(DllCanUnloadNow(), HResults::ok);
    }
    // Without a place for the result the call must report an error and not write through the null
    // pointer.
    EXPECT_EQ(DllGetClassObject(&TypeLibrary::Ids::orvoComm, &StandardIds::classFactory, nullptr), HResults::pointer);
    void *object = nullptr;
    EXPECT_EQ(DllGetClassObject(&TypeLibrary::Ids::orvoComm, &TypeLibrary::Ids::iOrvoComm, &object),
              HResults::noInterface);
    EXPECT_EQ(object, nullptr);
}

TEST(EntryPoints, TheClassObjectMakesControlsThatAnswerByMemberNumber)
{
    ClassObject *factory = classObject();
    ASSERT_NE(factory, nullptr);
    void *unknown = nullptr;
    // Asking for the basic interface returns the same pointer, which is how a COM host tells
    // whether two pointers mean one object.
    EXPECT_EQ(factory->functions->QueryInterface(factory, &StandardIds::unknown, &unknown), HResults::ok);
    EXPECT_EQ(unknown, factory);

    void *made = nullptr;
    // Aggregation is not offered, and nothing is made when it is asked for.
    EXPECT_EQ(factory->functions->CreateInstance(factory, factory, &TypeLibrary::Ids::iOrvoComm, &made),
              HResults::noAggregation);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(DllCanUnloadNow(), HResults::ok);

    ASSERT_EQ(factory->functions->CreateInstance(factory, nullptr, &TypeLibrary::Ids::iOrvoComm, &made), HResults::ok);
    auto *control = static_cast<ControlObject *>(made);
    OrvoValue result{};
    EXPECT_EQ(control->functions->Invoke(control, ORVO_MEMBER_TCPPort, ORVO_GET, nullptr, 0, &result), 0);
    EXPECT_EQ(result.type, ORVO_TYPE_INTEGER);
    EXPECT_EQ(result.integer, 9100);
    // BaudRate takes the number of an enumeration value, not the rate itself, so 9600 is refused.
    // The error number is the return value and its text is fetched from the control afterwards.
    const OrvoValue bad{ORVO_TYPE_LONG, 9600, nullptr, 0};
    EXPECT_EQ(control->functions->Invoke(control, ORVO_MEMBER_BaudRate, ORVO_LET, &bad, 1, nullptr), 380);
    EXPECT_STRNE(control->functions->ErrorDescription(control), "");

    // An earlier version's identifier reaches the same control.
    void *earlier = nullptr;
    // A successful query adds a reference, so the control now has two: this one and that of
    // CreateInstance. Both are released below.
    EXPECT_EQ(control->functions->QueryInterface(control, &TypeLibrary::Ids::iOrvoCommV0, &earlier), HResults::ok);
    EXPECT_EQ(earlier, control);
    EXPECT_EQ(control->functions->QueryInterface(control, &StandardIds::classFactory, &earlier),
              HResults::noInterface);
    // The count of 1 also shows that the refused query just before added no reference. The control
    // is still alive, so unloading has to wait until the second release brings the count to 0.
    EXPECT_EQ(control->functions->Release(control), 1u);
    EXPECT_EQ(DllCanUnloadNow(), HResults::falseResult);
    EXPECT_EQ(control->functions->Release(control), 0u);
    EXPECT_EQ(DllCanUnloadNow(), HResults::ok);
}

TEST(EntryPoints, UnloadingWaitsForEveryInstanceAndLock)
{
    ClassObject *factory = classObject();
    ASSERT_NE(factory, nullptr);
    // The counts belong to the loaded library and not to one test, so an instance or lock left
    // over from an earlier test would show up here.
    ASSERT_EQ(DllCanUnloadNow(), HResults::ok);

    factory->functions->LockServer(factory, 1);
    EXPECT_EQ(DllCanUnloadNow(), HResults::falseResult);
    // Created while the lock is held and kept after it is released, so the instance alone is seen
    // to prevent unloading.
    OrvoComm *comm = orvo_create("OrvoLink.OrvoComm");
    ASSERT_NE(comm, nullptr);
    factory->functions->LockServer(factory, 0);
    EXPECT_EQ(DllCanUnloadNow(), HResults::falseResult) << "an instance is still alive";
    orvo_release(comm);
    EXPECT_EQ(DllCanUnloadNow(), HResults::ok);

    // An unlock too many does not hide a lock that is still held.
    factory->functions->LockServer(factory, 0);
    factory->functions->LockServer(factory, 1);
    EXPECT_EQ(DllCanUnloadNow(), HResults::falseResult);
    factory->functions->LockServer(factory, 0);
    EXPECT_EQ(DllCanUnloadNow(), HResults::ok);

    // The class object's own references keep nothing loaded.
    factory->functions->AddRef(factory);
    EXPECT_EQ(DllCanUnloadNow(), HResults::ok);
    factory->functions->Release(factory);
}

TEST(EntryPoints, RegistrationWritesTheServersKeys)
{
    TemporaryDataHome home;
    ASSERT_EQ(DllRegisterServer(), HResults::ok);
    const Result<QList<ServerRegistry::Key>> keys = ServerRegistry::read();
    ASSERT_TRUE(keys.ok()) << keys.error().toString().toStdString();

    const QByteArray clsid = "CLSID\\{F10A72C6-CC4B-4B50-B97C-D4D3F683A597}";
    const QByteArray typeLib = "TypeLib\\{CE2D6A9F-9A69-4433-80E4-D4AAE4E2426C}\\4.3";
    const auto server = valuesOf(keys.value(), clsid + "\\InprocServer32");
    ASSERT_TRUE(server.has_value());
    ASSERT_EQ(server->size(), 2);
    const QByteArray path = server->at(0).data;
    EXPECT_TRUE(QFileInfo(QString::fromLocal8Bit(path)).isAbsolute()) << path.toStdString();
    // Both sides are made canonical, since the registered path may reach the same file through a
    // link.
    EXPECT_EQ(QFileInfo(QString::fromLocal8Bit(path)).canonicalFilePath().toLocal8Bit(), thisLibrary());
    EXPECT_EQ(server->at(1), (ServerRegistry::Value{"ThreadingModel", "Apartment"}));

    // The toolbox entry is built from the path read out of the registry and not from
    // thisLibrary(), because it must repeat the registered spelling exactly.
    const struct {
        QByteArray key;
        QByteArray defaultValue;
    } rows[] = {
        {"OrvoLink.OrvoComm\\CLSID", "{F10A72C6-CC4B-4B50-B97C-D4D3F683A597}"},
        {clsid + "\\ProgID", "OrvoLink.OrvoComm"},
        {clsid + "\\MiscStatus\\1", "131473"},
        {clsid + "\\ToolboxBitmap32", path + ", 30000"},
        {clsid + "\\TypeLib", "{CE2D6A9F-9A69-4433-80E4-D4AAE4E2426C}"},
        {typeLib, "OrvoLink"},
        {typeLib + "\\FLAGS", "2"},
        {"Interface\\{64488AB4-DB9A-4331-8402-07EF3B98D424}", "_OrvoComm"},
        {"Interface\\{B8DDF3DF-44BB-4784-9133-6CE4B9E7A840}", "_OrvoComm"},
        {"Interface\\{E08ECDC9-C86F-427B-9660-BF2ADC1D57D2}", "__OrvoComm"},
        {"Interface\\{1B954E72-63FF-4950-847F-0D569C40B48B}", "__OrvoComm"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.key.toStdString());
        const auto values = valuesOf(keys.value(), row.key);
        ASSERT_TRUE(values.has_value());
        ASSERT_FALSE(values->isEmpty());
        // "@" names a key's default value, which has to come first among its values.
        EXPECT_EQ(values->at(0), (ServerRegistry::Value{"@", row.defaultValue}));
    }
    // Presence is all that is checked here, which is why valuesOf tells a missing key from one
    // without values.
    EXPECT_TRUE(valuesOf(keys.value(), clsid + "\\Control").has_value());
    const auto interfaceTypeLib = valuesOf(keys.value(), "Interface\\{64488AB4-DB9A-4331-8402-07EF3B98D424}\\TypeLib");
    ASSERT_TRUE(interfaceTypeLib.has_value());
    // The same version as in the type library's own key, so that the interface leads to a key that
    // exists.
    EXPECT_TRUE(interfaceTypeLib->contains(ServerRegistry::Value{"Version", "4.3"}));
}

TEST(EntryPoints, RegisterThenUnregisterLeavesTheRegistryAsBefore)
{
    // Holds a comment and keys of another server, so the comparisons below also notice a registry
    // that was parsed and written back in another layout.
    const QByteArray foreign = "# the user's own registry\n"
                               "[CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32]\n"
                               "@ = /opt/other/libother.so\n"
                               "ThreadingModel = Both\n"
                               "\n"
                               "[Other.Thing\\CLSID]\n"
                               "@ = {00000000-1111-2222-3333-444444444444}\n";
    const struct {
        const char *what;
        std::optional<QByteArray> before;
    } rows[] = {
        {"no registry yet", std::nullopt},
        {"another server's keys", foreign},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // A new folder for each row, so the second one does not start with what the first left
        // behind.
        TemporaryDataHome home;
        if (row.before) {
            QDir().mkpath(QFileInfo(home.registry()).absolutePath());
            writeWholeFile(home.registry(), *row.before);
        }
        ASSERT_EQ(DllRegisterServer(), HResults::ok);
        // Twice is the same as once: the keys are replaced, not repeated.
        ASSERT_EQ(DllRegisterServer(), HResults::ok);
        const QByteArray registered = readWholeFile(home.registry());
        EXPECT_EQ(registered.count("[CLSID\\{F10A72C6-CC4B-4B50-B97C-D4D3F683A597}\\InprocServer32]"), 1);
        if (row.before) {
            // The foreign text is still there byte for byte at the start, with the new keys after
            // it.
            EXPECT_TRUE(registered.startsWith(*row.before));
        }

        ASSERT_EQ(DllUnregisterServer(), HResults::ok);
        if (row.before) {
            // Full equality also covers separators: a blank line added by registering must go away
            // again.
            EXPECT_TRUE(sameBytes(*row.before, readWholeFile(home.registry())));
        } else {
            // Without foreign content nothing remains after the removal, and the file itself must
            // go, not stay behind empty.
            EXPECT_FALSE(QFile::exists(home.registry()));
        }
        // Nothing to remove: the file stays as it is.
        ASSERT_EQ(DllUnregisterServer(), HResults::ok);
        EXPECT_EQ(QFile::exists(home.registry()), row.before.has_value());
    }
}

TEST(EntryPoints, ARegistryThatCannotBeWrittenFailsRegistration)
{
    TemporaryDataHome home;
    // The registry's folder is taken by a file.
    writeWholeFile(home.path() + QStringLiteral("/orvolink"), "not a folder");
    EXPECT_EQ(DllRegisterServer(), HResults::classRegistration);
    EXPECT_TRUE(sameBytes("not a folder", readWholeFile(home.path() + QStringLiteral("/orvolink"))));
}

TEST(EntryPoints, RegistryValuesKeepEveryByte)
{
    TemporaryDataHome home;
    // Combines a backslash, a line end, an equals sign and control characters with a last byte
    // that is not valid UTF-8 by itself, so decoding the path as text on the way would change it.
    const QByteArray odd("/opt/odd \\ path\nwith = signs\t\x01\xe9");
    // Called directly because DllRegisterServer takes no path and could not be given this one.
    ASSERT_FALSE(ServerRegistry::registerServer(odd).isError());
    const Result<QList<ServerRegistry::Key>> keys = ServerRegistry::read();
    ASSERT_TRUE(keys.ok());
    const auto server = valuesOf(keys.value(), "CLSID\\{F10A72C6-CC4B-4B50-B97C-D4D3F683A597}\\InprocServer32");
    ASSERT_TRUE(server.has_value());
    EXPECT_TRUE(sameBytes(odd, server->at(0).data));
    // One line a value: the line end in the path does not break the file.
    EXPECT_FALSE(readWholeFile(home.registry()).contains("path\nwith"));
}

TEST(EntryPoints, ARegistryThatIsNoRegularFileIsRefusedAtOnceAndLeftAsItIs)
{
    // A FIFO without a writer would hold a reading program for ever; a
    // device link would feed it without end.
    const struct {
        const char *what;
        std::function<bool(const QString &)> make;
        // The type that stat must still report at the end. stat follows links, so the row with the
        // link expects the character device behind it.
        mode_t kind;
    } rows[] = {
        {"a FIFO", [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }, S_IFIFO},
        {"a folder", [](const QString &p) { return QDir().mkdir(p); }, S_IFDIR},
        {"a link to an endless device",
         [](const QString &p) { return QFile::link(QStringLiteral("/dev/zero"), p); }, S_IFCHR},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        TemporaryDataHome home;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(home.registry()).absolutePath()));
        ASSERT_TRUE(row.make(home.registry()));

        // Has to come back without waiting for data: there is no time limit in this test, so a
        // blocking open or an endless read would hang it.
        const Result<QList<ServerRegistry::Key>> keys = ServerRegistry::read();
        ASSERT_FALSE(keys.ok());
        EXPECT_EQ(keys.error().number(), OrvoError::PathFileAccessError) << keys.error().toString().toStdString();
        EXPECT_TRUE(keys.error().description().contains(QStringLiteral("not a regular file")))
            << keys.error().toString().toStdString();
        EXPECT_TRUE(keys.error().description().contains(home.registry())) << keys.error().toString().toStdString();
        // Registering must refuse too, and with the same error as reading. The two entry points
        // below report it to the host as a failed registration.
        EXPECT_EQ(ServerRegistry::registerServer("/opt/orvolink/liborvolink.so").number(),
                  OrvoError::PathFileAccessError);
        EXPECT_EQ(DllRegisterServer(), HResults::classRegistration);
        EXPECT_EQ(DllUnregisterServer(), HResults::classRegistration);

        struct stat st{};
        // Looks at the type without opening the path, so the FIFO cannot block here.
        ASSERT_EQ(::stat(QFile::encodeName(home.registry()).constData(), &st), 0);
        // A registry that had been replaced by a newly written file would show up as a regular
        // file.
        EXPECT_EQ(st.st_mode & S_IFMT, row.kind);
    }
}
