#pragma once

#include <QString>
#include <QStringList>

#include <array>

// Everything the connection panel shows and holds, as plain state. Several
// settings live only here (the port fields, the list positions, the chosen
// parallel option, the selected printer): the control reads and writes them
// in place, and a widget front end is only a view of this object.
struct PanelState
{
    enum Frame { FrameParallel, FrameSerial, FrameTCP, FrameSpooler, FrameFileOutput, FrameCount };

    // Protocol selector: its entries and its (typeable) text.
    QStringList protocolEntries;
    QString protocolText;

    // Frame of protocol code n is frameVisible[n]; all hidden on creation.
    std::array<bool, FrameCount> frameVisible{};

    // frmParallel: the four options LPT1 to LPT4; none chosen before initialisation.
    std::array<bool, 4> parallelOption{};

    // frmSerial
    QString comPortText = QStringLiteral("1");
    int baudIndex = -1;
    int dataBitsIndex = -1;
    int parityIndex = -1;

    // frmTCP
    QString printerIpText = QStringLiteral("0.0.0.0");
    QString tcpPortText = QStringLiteral("9100");

    // frmSpooler
    QStringList printers;
    int printerIndex = -1;

    // frmFileOutput
    QString outFileText;

    // The surface and the background colours given to the frames, the
    // parallel backing panel and the four parallel options (0xRRGGBB).
    qint16 appearance = 1;
    quint32 surfaceBackColor = surfaceColorFor(1);
    std::array<quint32, FrameCount> frameBackColor = filled<FrameCount>(surfaceColorFor(1));
    quint32 lptBackingBackColor = surfaceColorFor(1);
    std::array<quint32, 4> parallelOptionBackColor = filled<4>(surfaceColorFor(1));

    // The surface colour of each appearance: a flat surface is white, a
    // three-dimensional one the usual light grey of a raised panel.
    static constexpr quint32 surfaceColorFor(qint16 appearance)
    {
        return appearance == 0 ? 0xFFFFFFu : 0xF0F0F0u;
    }

    // The frame that shows now, or -1 when none does.
    int visibleFrame() const;

    bool operator==(const PanelState &) const = default;

private:
    template <std::size_t N>
    static constexpr std::array<quint32, N> filled(quint32 v)
    {
        std::array<quint32, N> a{};
        a.fill(v);
        return a;
    }
};
