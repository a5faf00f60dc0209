#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

// The printer's five memory switches "0" to "4", in the two copies the
// printer keeps: the working copy that set and clear commands change, and
// the stored copy in non-volatile memory that the write command fills and
// that every power-on loads into the working copy.
class SwitchBank
{
public:
    static constexpr int switchCount = 5;
    using Words = std::array<quint16, switchCount>;

    // Power-on with `stored` in non-volatile memory (factory state: all zero).
    explicit SwitchBank(const Words &stored = {});

    void setBits(int switchNumber, quint16 mask);
    void clearBits(int switchNumber, quint16 mask);
    // The write command: the working copy goes to non-volatile memory.
    void writeToStored();
    // Non-volatile memory that could not take a write keeps what it held.
    void keepStored(const Words &held);

    const Words &working() const { return m_working; }
    const Words &stored() const { return m_stored; }

    // "0400": four upper-case hexadecimal digits.
    static QString wordText(quint16 word);

private:
    Words m_working;
    Words m_stored;
};
