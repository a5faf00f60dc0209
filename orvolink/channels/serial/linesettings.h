#pragma once

#include <QString>

// A serial line's settings as the tty line takes them: speed, parity letter
// (N, O, E, M or S), data bits (5 to 8) and stop bits (1 or 2).
struct LineSettings {
    int speed = 9600;
    char parity = 'N';
    int dataBits = 8;
    int stopBits = 1;

    // "9600,N,8,1", as the component's Settings text spells them.
    QString text() const
    {
        return QStringLiteral("%1,%2,%3,%4").arg(speed).arg(QLatin1Char(parity)).arg(dataBits).arg(stopBits);
    }
};
