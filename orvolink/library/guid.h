#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// A 128-bit identifier in COM's layout: a 32-bit, two 16-bit fields in the
// machine's byte order, then eight bytes. Hosts pass it by address, so the
// layout is fixed at 16 bytes.
struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};

    // From "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", braces optional, any case.
    static std::optional<Guid> parse(QStringView text);
    // The registry form: upper case, with braces.
    QString toString() const;
    // The 16 bytes as a resource stores them: the three fields little-endian.
    QByteArray toBytes() const;

    friend bool operator==(const Guid &, const Guid &) = default;
};
static_assert(sizeof(Guid) == 16, "identifiers are passed as 16 bytes");

// A compile-time identifier from its fields.
constexpr Guid makeGuid(uint32_t d1, uint16_t d2, uint16_t d3, std::array<uint8_t, 8> d4)
{
    return Guid{d1, d2, d3, d4};
}
