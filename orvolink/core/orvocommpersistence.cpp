// The control's settings kept by its host: the container's hooks over the
// saved window's property bag, and the per-user settings store.
#include "automation.h"
#include "orvocomm.h"
#include "propertybag.h"
#include "settingsstore.h"
#include "variantconvert.h"

namespace {

using Automation::MemberRow;

// A saved entry's default, of the property's type (the type the bag keeps).
QVariant savedDefault(const MemberRow &property)
{
    switch (property.type) {
    case Automation::Type::Integer:
        return QVariant::fromValue(qint16(property.saved.number));
    case Automation::Type::Long:
        return QVariant::fromValue(property.saved.number);
    case Automation::Type::Boolean:
        return QVariant(property.saved.number != 0);
    case Automation::Type::Text:
        return QVariant(property.saved.text ? QString::fromLatin1(property.saved.text) : QString());
    case Automation::Type::Empty:
        break;
    }
    return {};
}

QString prop(const char *name) { return QString::fromLatin1(name); }

QString atEntry(const char *name) { return QStringLiteral("entry \"%1\"").arg(prop(name)); }

QString atKey(const char *key, const QString &section)
{
    return QStringLiteral("key \"%1\" of section \"%2\"").arg(prop(key), section);
}

// A property's value as the store writes it: "True"/"False", plain decimal
// with a leading "-" for negative numbers, text as it is.
QString storeText(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return QString::number(value.toLongLong());
}

// How a store key's text reads back: a Boolean as one, a text as it is,
// every number as a 16-bit integer.
Result<QVariant> readBack(Automation::Type type, const QString &text)
{
    switch (type) {
    case Automation::Type::Integer:
    case Automation::Type::Long: {
        const Result<qint16> n = VariantConvert::toInteger(QVariant(text));
        if (!n.ok())
            return n.error();
        return QVariant::fromValue(n.value());
    }
    case Automation::Type::Boolean: {
        const Result<bool> b = VariantConvert::toBoolean(QVariant(text));
        if (!b.ok())
            return b.error();
        return QVariant(b.value());
    }
    case Automation::Type::Text:
    case Automation::Type::Empty:
        break;
    }
    return QVariant(text);
}

} // namespace

OrvoError OrvoComm::ReadProperties(const PropertyBag &bag)
{
    for (const MemberRow *property : Automation::savedInOrder()) {
        const char *entry = property->saved.entry;
        // The bag names the entry in its own errors.
        const Result<QVariant> value = bag.ReadProperty(prop(entry), savedDefault(*property));
        if (!value.ok())
            return value.error();
        if (const OrvoError error = Automation::letValue(*property, *this, value.value()))
            return error.at(atEntry(entry));
    }
    return {};
}

OrvoError OrvoComm::WriteProperties(PropertyBag &bag) const
{
    for (const MemberRow *property : Automation::savedInOrder()) {
        const char *entry = property->saved.entry;
        const Result<QVariant> value = Automation::getValue(*property, *this);
        if (!value.ok())
            return value.error().at(atEntry(entry));
        if (const OrvoError error = bag.WriteProperty(prop(entry), value.value(), savedDefault(*property)))
            return error;
    }
    return {};
}

namespace {

OrvoError emptySectionName()
{
    return {OrvoError::InvalidProcedureCall,
            QStringLiteral("Invalid procedure call or argument: the section name is empty")};
}

OrvoError noStore(const char *member)
{
    return {OrvoError::NotAvailable,
            QStringLiteral("%1 is not available: this control has no settings store").arg(prop(member))};
}

} // namespace

OrvoError OrvoComm::SaveSettings(const QString &sname) const
{
    if (!m_settings)
        return noStore("SaveSettings");
    if (sname.isEmpty())
        return emptySectionName();
    // Every text first: a setting that cannot be got leaves the store as it is.
    SettingsStore::Texts texts;
    for (const MemberRow *property : Automation::storedInOrder()) {
        const char *key = property->stored.key;
        const Result<QVariant> value = Automation::getValue(*property, *this);
        if (!value.ok())
            return value.error().at(atKey(key, sname));
        texts.append({prop(key), storeText(value.value())});
    }
    return m_settings->writeSection(sname, texts);
}

OrvoError OrvoComm::LoadSettings(const QString &sname)
{
    if (!m_settings)
        return noStore("LoadSettings");
    if (sname.isEmpty())
        return emptySectionName();
    const Result<SettingsStore::Section> section = m_settings->readSection(sname);
    if (!section.ok())
        return section.error();
    // Key by key in order, each let with its side effects before the next
    // default is taken: a missing key leaves its setting as it is by then.
    for (const MemberRow *property : Automation::storedInOrder()) {
        const char *key = property->stored.key;
        const Result<QVariant> current = Automation::getValue(*property, *this);
        if (!current.ok())
            return current.error().at(atKey(key, sname));
        const Result<QString> text = section.value().text(prop(key), storeText(current.value()));
        if (!text.ok())
            return text.error();
        const Result<QVariant> value = readBack(property->type, text.value());
        if (!value.ok())
            return value.error().at(atKey(key, sname));
        if (const OrvoError error = Automation::letValue(*property, *this, value.value()))
            return error.at(atKey(key, sname));
    }
    return {};
}
