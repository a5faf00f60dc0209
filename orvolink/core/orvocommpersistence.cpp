// The control's settings kept by its host: the container's hooks over the
// saved window's property bag, and the per-user settings store.
#include "orvocomm.h"
#include "propertybag.h"
#include "settingsstore.h"
#include "variantconvert.h"

#include <vector>

namespace {

// The saved window's entries in the order of writing and reading. Every
// restored value goes through its property's let, so the order matters.
struct BagEntry {
    const char *name;
    const char *property;
    QVariant defaultValue; // of the property's type, which is the stored type
};

const std::vector<BagEntry> &bagEntries()
{
    static const std::vector<BagEntry> entries = {
        {"Protocol", "Protocol", QVariant::fromValue(qint32(0))},
        {"ShowParallel", "ShowDirectParallel", QVariant(true)},
        {"ShowSerial", "ShowDirectSerial", QVariant(true)},
        {"ShowSpooler", "ShowSpooler", QVariant(false)},
        {"ShowTCPIP", "ShowTCPIP", QVariant(false)},
        {"ShowFile", "ShowFileOutput", QVariant(false)},
        {"PrinterIP", "PrinterIP", QVariant(QStringLiteral("0.0.0.0"))},
        {"TCPPort", "TCPPort", QVariant::fromValue(qint16(9100))},
        {"ParPort", "ParallelPortNum", QVariant::fromValue(qint16(1))},
        {"Baud", "BaudRate", QVariant::fromValue(qint32(2))},
        {"SerPort", "SerialPortNum", QVariant::fromValue(qint16(1))},
        {"DataBits", "DataBits", QVariant::fromValue(qint32(0))},
        {"Parity", "Parity", QVariant::fromValue(qint32(0))},
        {"SpoolPrinter", "SpoolPrinter", QVariant(QString())},
        {"Appearance", "VisualAppearance", QVariant::fromValue(qint32(1))},
    };
    return entries;
}

// How a store key's text reads back.
enum class ReadBack { Integer16, Boolean, Text };

struct StoreKey {
    const char *key;
    const char *property;
    ReadBack readBack;
};

// The settings store's keys in the order of saving and loading.
constexpr StoreKey storeKeys[] = {
    {"Protocol", "Protocol", ReadBack::Integer16},
    {"ShowParallel", "ShowDirectParallel", ReadBack::Boolean},
    {"ShowSerial", "ShowDirectSerial", ReadBack::Boolean},
    {"ShowSpooler", "ShowSpooler", ReadBack::Boolean},
    {"ShowTCPIP", "ShowTCPIP", ReadBack::Boolean},
    {"PrinterIP", "PrinterIP", ReadBack::Text},
    {"TCPPort", "TCPPort", ReadBack::Integer16},
    {"ParPort", "ParallelPortNum", ReadBack::Integer16},
    {"Baud", "BaudRate", ReadBack::Integer16},
    {"SerPort", "SerialPortNum", ReadBack::Integer16},
    {"DataBits", "DataBits", ReadBack::Integer16},
    {"Parity", "Parity", ReadBack::Integer16},
    {"OutputFile", "OutputFile", ReadBack::Text},
    {"SpoolPrinter", "SpoolPrinter", ReadBack::Text},
};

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

Result<QVariant> readBack(ReadBack how, const QString &text)
{
    switch (how) {
    case ReadBack::Integer16: {
        const Result<qint16> n = VariantConvert::toInteger(QVariant(text));
        if (!n.ok())
            return n.error();
        return QVariant::fromValue(n.value());
    }
    case ReadBack::Boolean: {
        const Result<bool> b = VariantConvert::toBoolean(QVariant(text));
        if (!b.ok())
            return b.error();
        return QVariant(b.value());
    }
    case ReadBack::Text:
        break;
    }
    return QVariant(text);
}

} // namespace

OrvoError OrvoComm::ReadProperties(const PropertyBag &bag)
{
    for (const BagEntry &entry : bagEntries()) {
        // The bag names the entry in its own errors.
        const Result<QVariant> value = bag.ReadProperty(prop(entry.name), entry.defaultValue);
        if (!value.ok())
            return value.error();
        if (const OrvoError error = letProperty(prop(entry.property), value.value()))
            return error.at(atEntry(entry.name));
    }
    return {};
}

OrvoError OrvoComm::WriteProperties(PropertyBag &bag) const
{
    for (const BagEntry &entry : bagEntries()) {
        const Result<QVariant> value = getProperty(prop(entry.property));
        if (!value.ok())
            return value.error().at(atEntry(entry.name));
        if (const OrvoError error =
                bag.WriteProperty(prop(entry.name), value.value(), entry.defaultValue))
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
    for (const StoreKey &k : storeKeys) {
        const Result<QVariant> value = getProperty(prop(k.property));
        if (!value.ok())
            return value.error().at(atKey(k.key, sname));
        texts.append({prop(k.key), storeText(value.value())});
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
    for (const StoreKey &k : storeKeys) {
        const Result<QVariant> current = getProperty(prop(k.property));
        if (!current.ok())
            return current.error().at(atKey(k.key, sname));
        const Result<QString> text = section.value().text(prop(k.key), storeText(current.value()));
        if (!text.ok())
            return text.error();
        const Result<QVariant> value = readBack(k.readBack, text.value());
        if (!value.ok())
            return value.error().at(atKey(k.key, sname));
        if (const OrvoError error = letProperty(prop(k.property), value.value()))
            return error.at(atKey(k.key, sname));
    }
    return {};
}
