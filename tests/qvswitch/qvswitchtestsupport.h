#pragma once

#include "switchutility.h"

#include <QByteArray>
#include <QString>

#include <memory>

class OrvoComm;

// Memory switch commands written the short way: "-0 000C +0 0004" is clear
// switch 0 mask 000C, then set switch 0 mask 0004, each in its 11-byte frame
// ESC GS '#' op switch mask LF NUL.
QByteArray switchCommandBytes(const char *notation);

// ESC GS "#W00000" LF NUL.
QByteArray writeCommandBytes();

// A control as the utility hosts it, with a fixed (empty) printer list in
// place of the system's spooler.
std::unique_ptr<OrvoComm> hostedControl();

// The job that Store Settings composes for `selection`.
QByteArray composedStoreSettings(const SettingsSelection &selection);

// A real file that reads shorter than the length it reports (a kernel
// attribute file: a page long, a few bytes in it), or empty text where the
// system has none.
QString shortReadingFile();
