/*
 * Set and clear commands change only the working words; after construction the stored words change
 * only as a whole, copied from the working ones or put back by the caller.
 */
#include "switchbank.h"

SwitchBank::SwitchBank(const Words &stored)
    : m_working(stored), m_stored(stored)
{
}

void SwitchBank::setBits(int switchNumber, quint16 mask)
{
    Q_ASSERT(switchNumber >= 0 && switchNumber < switchCount);
    m_working[size_t(switchNumber)] |= mask;
}

void SwitchBank::clearBits(int switchNumber, quint16 mask)
{
    Q_ASSERT(switchNumber >= 0 && switchNumber < switchCount);
    // Clearing 0x0400 from 0x0C00 leaves 0x0800.
    m_working[size_t(switchNumber)] &= quint16(~mask);
}

void SwitchBank::writeToStored()
{
    m_stored = m_working;
}

void SwitchBank::keepStored(const Words &held)
{
    m_stored = held;
}

QString SwitchBank::wordText(quint16 word)
{
    return QStringLiteral("%1").arg(word, 4, 16, QLatin1Char('0')).toUpper();
}
