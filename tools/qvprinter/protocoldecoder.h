#pragma once

#include "settingscatalogue.h"

#include <QByteArrayView>
#include <QString>

#include <array>

// Why bytes could not be placed.
struct Malformation {
    enum Kind {
        // No command starts with these bytes, and they are not text.
        NoCommand,
        // The start of a command, then a byte that does not belong there.
        // That byte is not part of the unknown bytes: decoding goes on with it.
        BrokenCommand,
        // The start of a command, then the end of the job.
        CutShort,
    };
    // What a broken command needed at the place of the byte that came.
    enum Expected {
        CommandByte,   // a byte that continues a printer command after ESC
        Hash,          // '#' after ESC GS
        Operation,     // '+', '-' or 'W'
        SwitchDigit,   // '0' to '4'
        MaskDigit,     // '0' to '9' or 'A' to 'F'
        WriteZero,     // the write command's fixed '0'
        Lf,
        Nul,
    };

    Kind kind = NoCommand;
    Expected expected = CommandByte;
    unsigned char byte = 0;  // BrokenCommand: the byte that came

    // "63 ('c') where an upper-case hexadecimal mask digit belongs"
    QString describe() const;
};

// Receives what the decoder finds, in byte order. Every byte of the job
// reaches exactly one call, so the offsets and lengths of all calls tile the
// job without gaps or overlaps.
class DecoderSink
{
public:
    virtual ~DecoderSink() = default;

    // One of the thirty single printer commands, by its code.
    virtual void printerCommand(qint64 offset, qint32 code) = 0;
    // ESC "?" LF NUL. The control sends the same bytes as OC_RESET.
    virtual void selfTest(qint64 offset) = 0;
    // A set or clear command: switch 0 to 4 and the mask's value.
    virtual void switchCommand(qint64 offset, SettingsCatalogue::SwitchOp op, int switchNumber,
                               quint16 mask) = 0;
    // ESC GS "#W00000" LF NUL.
    virtual void writeSwitches(qint64 offset) = 0;
    // ESC "a" and its one parameter byte (the test page sends it with 0A).
    virtual void escA(qint64 offset, unsigned char parameter) = 0;
    // Printable bytes, CR and LF. A run of text can arrive in several pieces
    // (the job arrived in several chunks); `continues` says that this piece
    // directly follows the previous piece of the same run.
    virtual void text(qint64 offset, QByteArrayView bytes, bool continues) = 0;
    // Bytes that could not be placed. A run of NoCommand bytes can arrive
    // in pieces like text; the other kinds always arrive whole.
    virtual void unknown(qint64 offset, QByteArrayView bytes, const Malformation &why,
                         bool continues) = 0;
};

// Decodes the printer's byte protocol as it streams in: the thirty single
// commands of the printer command table, the self-test command, the memory
// switch commands, ESC "a" n, and text. Holds nothing but the start of an
// unfinished command (at most ten bytes), so a job of any size decodes in
// constant memory.
//
// A command that breaks off is reported as unknown bytes up to the byte that
// broke it; decoding goes on with that byte, so a cut command never swallows
// the command after it.
class ProtocolDecoder
{
public:
    explicit ProtocolDecoder(DecoderSink &sink);

    // The next bytes of the job.
    void feed(QByteArrayView bytes);
    // The job has ended: the start of a command still open is unknown.
    // The decoder is then ready for the next job, from offset 0.
    void finish();

    // Bytes of the current job seen so far.
    qint64 position() const { return m_position; }

    // Printable bytes (20 to FF), CR and LF.
    static bool isText(unsigned char byte) { return byte >= 0x20 || byte == 0x0A || byte == 0x0D; }

private:
    enum class Last { Other, Text, Stray };

    void ground(const unsigned char *data, qsizetype size, qsizetype &i);
    // Takes one more byte into the open command; false if it does not fit.
    bool extend(unsigned char byte, Malformation &why);
    void completePending();
    void abandonPending(const Malformation &why);

    DecoderSink &m_sink;
    qint64 m_position = 0;
    std::array<unsigned char, 11> m_pending{};
    int m_pendingLength = 0;
    qint64 m_pendingOffset = 0;
    // Where the open ESC command stands in the tree of fixed commands.
    qint16 m_node = 0;
    Last m_last = Last::Other;
};
