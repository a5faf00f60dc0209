/*
 * Builds the data blocks that describe the library to a host: interface identifier lists, a
 * toolbox picture and version data. The lists share one length-prefixed form. The picture is drawn
 * as characters, turned into pixels through a palette and laid out as an uncompressed bitmap, to
 * which toolboxBitmapFile() adds a file header. Numbers are written little-endian whatever the
 * machine.
 */
#include "libraryresources.h"
#include "orvolinkversion.h"

#include "typelibrary.h"

#include <QtEndian>

namespace LibraryResources {
namespace {

QByteArray identifierList(std::initializer_list<Guid> oldestFirst)
{
    QByteArray out(4, '\0');
    // The length counts the identifier bytes without these four: four identifiers give 64, in a
    // block of 68 bytes.
    qToLittleEndian<quint32>(quint32(oldestFirst.size() * 16), out.data());
    for (const Guid &id : oldestFirst)
        out.append(id.toBytes());
    return out;
}

// The toolbox picture: a receipt printer with a ticket coming out of it.
// One character a pixel, top row first.
constexpr const char *kPicture[toolboxHeight] = {
    "....wwwwwwww....",
    "....wkkkkkkw....",
    "....wwwwwwww....",
    "....wkkkkwww....",
    "....wwwwwwww....",
    ".oooooooooooooo.",
    "oGGGGGGGGGGGGGGo",
    "oGddddddddddddGo",
    "oGGGGGGGGGGGGGGo",
    "oGGGGGGGGGGGeGGo",
    "oGGGGGGGGGGGGGGo",
    "oGGGGGGGGGGGGGGo",
    "oooooooooooooooo",
    ".bb..........bb.",
    "................",
};

struct Colour {
    char key;
    quint8 red, green, blue;
};

// The first entry is also what colourOf() returns for a key that is not listed, so the background
// must stay first.
constexpr Colour kPalette[] = {
    {'.', 0xC0, 0xC0, 0xC0}, // the toolbox's background grey
    {'w', 0xFF, 0xFF, 0xFF}, // paper
    {'k', 0x40, 0x40, 0x40}, // printed lines
    {'o', 0x30, 0x30, 0x30}, // outline
    {'G', 0x90, 0x90, 0x98}, // housing
    {'d', 0x00, 0x00, 0x00}, // paper slot
    {'e', 0x00, 0xC0, 0x00}, // power light
    {'b', 0x20, 0x20, 0x20}, // feet
};

Colour colourOf(char key)
{
    for (const Colour &c : kPalette) {
        if (c.key == key)
            return c;
    }
    return kPalette[0];
}

constexpr VersionString kStrings[] = {
    {"CompanyName", ""},
    {"FileDescription", "OrvoLink printer link control"},
    {"FileVersion", ORVOLINK_LIBRARY_VERSION},
    {"InternalName", "OrvoLink"},
    {"OriginalFilename", "liborvolink.so"},
    {"ProductName", "OrvoLink"},
    {"ProductVersion", ORVOLINK_LIBRARY_VERSION},
    {"OLESelfRegister", ""},
};

// File and product version come from the same macros as the strings above, so text and numbers
// change together.
constexpr VersionBlock kVersion = {ORVOLINK_LIBRARY_VERSION, {ORVOLINK_LIBRARY_VERSION_NUMBERS},
                                   ORVOLINK_LIBRARY_VERSION, {ORVOLINK_LIBRARY_VERSION_NUMBERS}, 2, kStrings};

} // namespace

QByteArray interfaceIds()
{
    using namespace TypeLibrary::Ids;
    // The order matters to identifierList(): earlier versions first, the current interface last.
    return identifierList({iOrvoCommV0, iOrvoCommV1, iOrvoCommV2, iOrvoComm});
}

QByteArray sourceInterfaceIds()
{
    using namespace TypeLibrary::Ids;
    return identifierList({eventsOrvoCommV0, eventsOrvoCommV1, eventsOrvoCommV2, eventsOrvoComm});
}

QByteArray toolboxBitmap()
{
    // Bitmap rows are padded to a multiple of four bytes: 16 pixels take 48 bytes and need none,
    // 17 would take 51 and be padded to 52.
    constexpr int rowBytes = (toolboxWidth * 3 + 3) / 4 * 4;
    // Zero-filled, so the header fields not set below, such as resolution and colour counts, stay
    // 0.
    QByteArray out(40, '\0');
    char *h = out.data();
    qToLittleEndian<quint32>(40, h);                            // header size
    qToLittleEndian<qint32>(toolboxWidth, h + 4);
    qToLittleEndian<qint32>(toolboxHeight, h + 8);              // positive: rows bottom-up
    qToLittleEndian<quint16>(1, h + 12);                        // planes
    qToLittleEndian<quint16>(24, h + 14);                       // bits per pixel
    qToLittleEndian<quint32>(0, h + 16);                        // no compression
    qToLittleEndian<quint32>(rowBytes * toolboxHeight, h + 20); // image size
    // The picture is stored top row first but a positive height means bottom row first, so the
    // rows are walked backwards.
    for (int y = toolboxHeight - 1; y >= 0; --y) {
        QByteArray row;
        for (int x = 0; x < toolboxWidth; ++x) {
            const Colour c = colourOf(kPicture[y][x]);
            // 24-bit pixels are stored blue, green, red.
            row.append(char(c.blue)).append(char(c.green)).append(char(c.red));
        }
        row.append(rowBytes - row.size(), '\0');
        out.append(row);
    }
    return out;
}

QByteArray toolboxBitmapFile()
{
    const QByteArray dib = toolboxBitmap();
    // The reserved bytes 6 to 9 keep their zeros.
    QByteArray out(14, '\0');
    out[0] = 'B';
    out[1] = 'M';
    // The size covers the whole file, this 14-byte header included.
    qToLittleEndian<quint32>(quint32(14 + dib.size()), out.data() + 2);
    // The pixels start at byte 54, straight after both headers, since a 24-bit bitmap has no
    // colour table here.
    qToLittleEndian<quint32>(14 + 40, out.data() + 10); // where the pixels start
    return out + dib;
}

const VersionBlock &version()
{
    return kVersion;
}

} // namespace LibraryResources
