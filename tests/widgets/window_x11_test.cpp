// The real program on a real X server: `qvswitch` with no arguments opens
// its window, with its caption and its client area of 491 x 326 pixels at
// 96 dpi. Run by with_xvfb.sh on a private X server; the server's own window list is the witness.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// xwininfo's report on the window named `name`, or empty text.
QString windowInfo(const QString &name)
{
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), name});
    if (!xwininfo.waitForFinished(5000) || xwininfo.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(xwininfo.readAllStandardOutput());
}

int field(const QString &info, const char *name)
{
    const QRegularExpression re(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(name)));
    const QRegularExpressionMatch m = re.match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

TEST(WindowOnX11, OpensWithItsCaptionAndClientSize)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run by with_xvfb.sh";

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = home.filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QString::fromLatin1(name), dir);
    }

    QProcess qvswitch;
    qvswitch.setProcessEnvironment(env);
    qvswitch.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    qvswitch.start(QStringLiteral(QVSWITCH_BINARY), QStringList());
    ASSERT_TRUE(qvswitch.waitForStarted(5000));

    const QString caption = QStringLiteral("Orvo QV318 Setup Utility");
    QString info;
    const bool shown = QTest::qWaitFor([&] {
        info = windowInfo(caption);
        return field(info, "Map State") != -1 || info.contains(QLatin1String("IsViewable"));
    }, 15000);
    EXPECT_TRUE(shown) << "no window named '" << caption.toStdString() << "' appeared";
    if (shown) {
        EXPECT_TRUE(info.contains(QStringLiteral("\"%1\"").arg(caption))) << info.toStdString();
        EXPECT_EQ(field(info, "Width"), 491) << info.toStdString();
        EXPECT_EQ(field(info, "Height"), 326) << info.toStdString();
    }
    EXPECT_EQ(qvswitch.state(), QProcess::Running) << "the window must stay open";

    qvswitch.terminate();
    if (!qvswitch.waitForFinished(5000)) {
        qvswitch.kill();
        qvswitch.waitForFinished(5000);
    }
}
