#pragma once

#include <QByteArray>

#include <array>
#include <span>

// The resources the library file carries next to its type library: the two
// identifier lists, the toolbox picture and the version block.
namespace LibraryResources {

// `_IID_ORVOCOMM`: the length of what follows in bytes (64), as four bytes
// with the lowest first, and after it the identifiers of `_OrvoComm`'s
// versions, oldest first, in COM's layout.
QByteArray interfaceIds();
// `_SRCIID_ORVOCOMM`: the same for the event interface; the last one is
// `__OrvoComm`'s.
QByteArray sourceInterfaceIds();

constexpr int toolboxBitmapId = 30000;
constexpr int toolboxWidth = 16;
constexpr int toolboxHeight = 15;
// Bitmap 30000 as a device-independent bitmap: the 40-byte information
// header, then the pixel rows bottom-up, 3 bytes (blue, green, red) a pixel.
QByteArray toolboxBitmap();
// The same picture as a BMP file (the 14-byte file header added), for
// programs that show it.
QByteArray toolboxBitmapFile();

struct VersionString {
    const char *key;
    const char *value;
};

struct VersionBlock {
    const char *fileVersion;
    std::array<quint16, 4> fileVersionNumbers;
    const char *productVersion;
    std::array<quint16, 4> productVersionNumbers;
    quint32 fileType; // 2: a dynamic library
    // Including "OLESelfRegister" with an empty value: the file registers itself.
    std::span<const VersionString> strings;
};

const VersionBlock &version();

} // namespace LibraryResources
