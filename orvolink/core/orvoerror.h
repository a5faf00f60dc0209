#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

// How far a delivery got when it ended, as the printer's side counts it:
// what a failed print tells its host, so that the host knows whether the
// job can be sent again.
struct DeliveryFigures {
    // The job's bytes.
    qint64 total = 0;
    // Bytes handed to the line.
    qint64 sent = 0;
    // Bytes the printer acknowledged (a TCP/IP printer's system; for the
    // other channels the line, device, file or spooler that took them).
    // Never more than `sent`.
    qint64 acknowledged = 0;
    // Whether any byte went out to the printer, acknowledged or not: a
    // printer may read bytes and reset before its acknowledgement of them
    // leaves, so what the sender saw acknowledged can be less than what the
    // printer read.
    bool transmitted = false;

    // A printer that was sent nothing cannot have printed anything; one that
    // acknowledged bytes, or was sent some, may have printed some or all of
    // them, even when the connection failed afterwards.
    bool mayHavePrinted() const { return acknowledged > 0 || transmitted; }

    friend bool operator==(const DeliveryFigures &, const DeliveryFigures &) = default;
};

// An error as the control's callers see it: the number that automation hosts
// know (6 Overflow, 13 Type mismatch, 380 Invalid property value, the file and
// device numbers) and a description that carries the system's reason.
// Number 0 means success. Dropping one unread is a compile-time warning.
class [[nodiscard]] OrvoError
{
public:
    enum Number : int {
        None = 0,
        InvalidProcedureCall = 5,
        Overflow = 6,
        OutOfMemory = 7,
        TypeMismatch = 13,
        UserInterrupt = 18,
        DeviceTimeout = 24,
        BadFileName = 52,
        FileNotFound = 53,
        DeviceIoError = 57,
        DiskFull = 61,
        InputPastEndOfFile = 62,
        DeviceUnavailable = 68,
        PermissionDenied = 70,
        PathFileAccessError = 75,
        PathNotFound = 76,
        // A file that exists but does not hold what it should (a saved
        // window, a settings or state file not in its format).
        InvalidFileFormat = 321,
        InvalidPropertyValue = 380,
        NoSuchProperty = 438,
        // The channel exists in the interface but this build cannot deliver over it.
        NotAvailable = 445,
        // A printer that reports a fault of its own. No channel raises it
        // today; hosts sort it with the device errors, where a channel that
        // reads the printer's state would raise it.
        PrinterError = 482,
    };

    OrvoError() = default;
    OrvoError(int number, QString description)
        : m_number(number), m_description(std::move(description)) {}

    static OrvoError invalidProcedureCall()
    {
        return {InvalidProcedureCall, QStringLiteral("Invalid procedure call or argument")};
    }
    static OrvoError overflow() { return {Overflow, QStringLiteral("Overflow")}; }
    static OrvoError typeMismatch() { return {TypeMismatch, QStringLiteral("Type mismatch")}; }
    static OrvoError invalidPropertyValue()
    {
        return {InvalidPropertyValue, QStringLiteral("Invalid property value")};
    }
    static OrvoError noSuchProperty()
    {
        return {NoSuchProperty, QStringLiteral("Object doesn't support this property or method")};
    }
    // A delivery stopped by its host or user.
    static OrvoError cancelled() { return {UserInterrupt, QStringLiteral("User interrupt occurred: the job was cancelled")}; }
    // The same error, its description completed with where it happened:
    // "Overflow" becomes "Overflow, at key \"TCPPort\"".
    OrvoError at(const QString &where) const
    {
        return {m_number, m_description + QStringLiteral(", at ") + where};
    }

    int number() const { return m_number; }
    const QString &description() const { return m_description; }
    bool isError() const { return m_number != None; }
    explicit operator bool() const { return isError(); }

    // The same error with `context` in front of its description
    // ("LPT1: File not found: ..."); no error stays no error.
    OrvoError withContext(const QString &context) const;

    // "Error 13: Type mismatch", as command lines and logs show it.
    QString toString() const;

    // The same error of a failed print, with how far its delivery got, and
    // its description completed with the figures and what they mean for
    // sending the job again. No error stays no error; an error that has its
    // figures keeps them.
    OrvoError withFigures(const DeliveryFigures &figures) const;
    // How far the failed print's delivery got; none for errors that are not
    // a print's.
    const std::optional<DeliveryFigures> &figures() const { return m_figures; }

    friend bool operator==(const OrvoError &, const OrvoError &) = default;

private:
    int m_number = None;
    QString m_description;
    std::optional<DeliveryFigures> m_figures;
};

Q_DECLARE_METATYPE(OrvoError)

// A value or the error that prevented it. Making one from an OrvoError that
// is no error, or asking an error for its value, is a programming error: it
// stops the program in every build rather than hand out a value that is not there.
template <typename T>
class [[nodiscard]] Result
{
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(OrvoError error) : m_error(std::move(error))
    {
        if (Q_UNLIKELY(!m_error.isError()))
            qFatal("Result: made from an OrvoError that is no error");
    }

    bool ok() const { return !m_error.isError(); }
    const OrvoError &error() const { return m_error; }

    const T &value() const &
    {
        checkValue();
        return *m_value;
    }
    // Moves the value out, for results that own large data.
    T value() &&
    {
        checkValue();
        return std::move(*m_value);
    }

private:
    void checkValue() const
    {
        if (Q_UNLIKELY(!ok()))
            qFatal("Result::value: asked for the value of an error (%s)", qPrintable(m_error.toString()));
    }

    std::optional<T> m_value;
    OrvoError m_error;
};
