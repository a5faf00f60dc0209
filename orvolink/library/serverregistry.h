#pragma once

#include "orvoerror.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The per-user registry of in-process servers: one text file,
// $XDG_DATA_HOME/orvolink/registry.ini (~/.local/share when XDG_DATA_HOME is
// not set), in keys as the system registry has them. Each key is a section
// "[CLASS\PATH]" followed by its values, one "NAME = VALUE" a line ("@" is
// the key's default value). Values are bytes; a backslash, a line end or
// another control byte in one is written as \\, \n, \r, \t or \xHH.
// Registering replaces this library's keys and keeps every other key,
// comments included, exactly as it was; unregistering removes exactly this
// library's keys, and the file once nothing is left in it.
namespace ServerRegistry {

struct Value {
    QByteArray name; // "@" for the key's default value
    QByteArray data;
    friend bool operator==(const Value &, const Value &) = default;
};

struct Key {
    QByteArray path;
    QList<Value> values;
    friend bool operator==(const Key &, const Key &) = default;
};

QString filePath();

// The keys that register() writes for the library file at `libraryPath`.
QList<Key> keysFor(const QByteArray &libraryPath);

[[nodiscard]] OrvoError registerServer(const QByteArray &libraryPath);
[[nodiscard]] OrvoError unregisterServer();

// Every key in the file (none when there is no file).
Result<QList<Key>> read();

} // namespace ServerRegistry
