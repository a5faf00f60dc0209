/*
 * Turns memory switch changes into the printer's byte commands: set, clear and write share one
 * frame builder, and the mask functions turn list indexes into the four-digit texts that it takes.
 */
#include "switchcommands.h"

namespace SwitchCommands {
namespace {

QByteArray frame(char operation, QByteArrayView switchNumber, QByteArrayView mask)
{
    QByteArray command;
    command.reserve(7 + switchNumber.size() + mask.size());
    command.append('\x1b').append('\x1d').append('#').append(operation);
    command.append(switchNumber).append(mask);
    // The zero byte is part of the command, not a terminator.
    command.append('\n').append('\0');
    return command;
}

} // namespace

QByteArray setBits(QByteArrayView switchNumber, QByteArrayView mask)
{
    return frame('+', switchNumber, mask);
}

QByteArray clearBits(QByteArrayView switchNumber, QByteArrayView mask)
{
    return frame('-', switchNumber, mask);
}

QByteArray writeSwitches()
{
    return frame('W', "0", "0000");
}

QByteArray selfTest()
{
    // The explicit length keeps the final zero byte, which a plain C string would drop.
    return QByteArray("\x1b?\n\0", 4);
}

QByteArray CodePageHex(int codePageIndex)
{
    Q_ASSERT(codePageIndex > 0);
    const qint16 k = qint16(codePageIndex - 1);
    int number;
    // The numbering has two gaps: entry 23 gives k 22 and number 32 ("20"), entry 26 gives k 25
    // and number 64 ("40").
    if (k <= 21)
        number = k;
    else if (k <= 24)
        number = k + 10;
    else
        number = k + 39;
    return QByteArray::number(number, 16).toUpper();
}

QByteArray characterSetMask(int index)
{
    Q_ASSERT(index >= 1 && index <= 16);
    return "000" + QByteArray::number(index - 1, 16).toUpper();
}

QByteArray codePageMask(int index)
{
    // Entry 2 gives "1", padded to "001", cut to "01", and so "0100".
    return ("00" + CodePageHex(index)).right(2) + "00";
}

} // namespace SwitchCommands
