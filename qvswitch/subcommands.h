#pragma once

namespace CommandLine {

class Session;

// What each subcommand does, once its arguments are known to be good. Each
// returns its exit status.
int listSettings(Session &s);
int listPrinters(Session &s);
int storeSettings(Session &s);
int writeProfile(Session &s);
int selfTest(Session &s);
int printFile(Session &s);
int testPage(Session &s);
int printerCommands(Session &s);

} // namespace CommandLine
