#pragma once

#include <QtGlobal>

// The enumerations of the control's interface. Their values are list
// positions numbered in member order, not physical values.

enum Protocols : qint32 {
    OC_DirectParallel = 0,
    OC_DirectSerial = 1,
    OC_TCPIP = 2,
    OC_Spooler = 3,
    OC_File = 4,
};

enum BaudRates : qint32 {
    OC_1200 = 0,
    OC_2400 = 1,
    OC_9600 = 2,
    OC_14400 = 3,
    OC_19200 = 4,
    OC_38400 = 5,
};

enum DataBitTypes : qint32 {
    OC_DATABITS_8 = 0,
    OC_DATABITS_7 = 1,
};

enum ParityTypes : qint32 {
    OC_PARITY_NONE = 0,
    OC_PARITY_ODD = 1,
    OC_PARITY_EVEN = 2,
};

enum AppearanceTypes : qint32 {
    SHOW_FLAT = 0,
    SHOW_3D = 1,
};

enum PrinterCommands : qint32 {
    OC_FULL_CUT = 0,
    OC_PARTIAL_CUT,
    OC_FEED_FULL_CUT,
    OC_FEED_PARTIAL_CUT,
    OC_OPEN_CASH_DRAWER_1,
    OC_OPEN_CASH_DRAWER_2,
    OC_EMPHASIZE_ON,
    OC_EMPHASIZE_OFF,
    OC_INVERT_ON,
    OC_INVERT_OFF,
    OC_UNDERLINE_ON,
    OC_UNDERLINE_OFF,
    OC_UPPERLINE_ON,
    OC_UPPERLINE_OFF,
    OC_FORM_FEED,
    OC_INITIALISE,
    OC_RESET,
    OC_BEEP,
    OC_WIDTH_X1,
    OC_WIDTH_X2,
    OC_WIDTH_X3,
    OC_WIDTH_X4,
    OC_WIDTH_X5,
    OC_WIDTH_X6,
    OC_HEIGHT_X1,
    OC_HEIGHT_X2,
    OC_HEIGHT_X3,
    OC_HEIGHT_X4,
    OC_HEIGHT_X5,
    OC_HEIGHT_X6,
};

// Published next to PrinterCommands; nothing in the library takes these values.
enum CutTypes : qint32 {
    OC_FullCut = 0,
    OC_PartialCut = 1,
    OC_FullCutNoFeed = 2,
    OC_PartialCutNoFeed = 3,
};
