// The control's properties by name, through the member table's gets and
// lets (with the conversions an automation host's values go through).
#include "automation.h"
#include "orvocomm.h"

#include <QMetaProperty>

Result<QVariant> OrvoComm::getProperty(const QString &name) const
{
    const Automation::MemberRow *property = Automation::findProperty(name);
    if (!property)
        return OrvoError::noSuchProperty();
    return Automation::getValue(*property, *this);
}

OrvoError OrvoComm::letProperty(const QString &name, const QVariant &value)
{
    const Automation::MemberRow *property = Automation::findProperty(name);
    if (!property)
        return OrvoError::noSuchProperty();
    return Automation::letValue(*property, *this, value);
}

QStringList OrvoComm::propertyNames()
{
    QStringList names;
    const QMetaObject &meta = staticMetaObject;
    // Starting at propertyOffset() leaves out the properties of base classes. The names come from
    // the meta-object and not from rows(), so a new property needs an entry in both to be listed
    // here and reachable by name.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
        names << QString::fromLatin1(meta.property(i).name());
    return names;
}

// --- The meta-object's accessors ------------------------------------------------

namespace {

QVariant valueOrInvalid(const Result<QVariant> &r)
{
    // An invalid QVariant stands in for any error; its number and description are lost here.
    return r.ok() ? r.value() : QVariant();
}

} // namespace

QVariant OrvoComm::metaTCPPort() const
{
    return valueOrInvalid(getProperty(QStringLiteral("TCPPort")));
}

void OrvoComm::metaSetTCPPort(const QVariant &port)
{
    (void)letProperty(QStringLiteral("TCPPort"), port);
}

QVariant OrvoComm::metaSerialPortNum() const
{
    return valueOrInvalid(getProperty(QStringLiteral("SerialPortNum")));
}

void OrvoComm::metaSetSerialPortNum(const QVariant &port)
{
    (void)letProperty(QStringLiteral("SerialPortNum"), port);
}

// A failing let changes nothing; a meta-object write has no way to say more.
void OrvoComm::metaSetBaudRate(qint32 position) { (void)setBaudRate(position); }
void OrvoComm::metaSetDataBits(qint32 position) { (void)setDataBits(position); }
void OrvoComm::metaSetParity(qint32 position) { (void)setParity(position); }
void OrvoComm::metaSetVisualAppearance(qint32 appearance) { (void)setVisualAppearance(appearance); }
