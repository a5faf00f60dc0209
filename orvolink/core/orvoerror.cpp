/*
 * Derives new errors from an existing one, which stays unchanged: the number is kept, the
 * description extended and the delivery figures carried along.
 */
#include "orvoerror.h"

#include <algorithm>

OrvoError OrvoError::withContext(const QString &context) const
{
    if (!isError())
        return {};
    // The constructor leaves the figures empty, so they are copied separately; without them a
    // later withFigures() would add its text a second time.
    OrvoError error{m_number, context + QStringLiteral(": ") + m_description};
    error.m_figures = m_figures;
    return error;
}

OrvoError OrvoError::withFigures(const DeliveryFigures &figures) const
{
    if (!isError() || m_figures)
        return *this;
    // With 100 sent, 120 becomes 100 and -1 becomes 0; `sent` must not be negative, as std::clamp
    // needs ordered bounds.
    const qint64 acknowledged = std::clamp<qint64>(figures.acknowledged, 0, figures.sent);
    OrvoError error{m_number,
                    m_description
                        + QStringLiteral("; %1 of %2 bytes sent, %3 acknowledged: ")
                              .arg(figures.sent)
                              .arg(figures.total)
                              .arg(acknowledged)
                        + (acknowledged > 0 || figures.transmitted ? QStringLiteral("the printer may have printed part or all of the job; "
                                                             "check it before sending the job again")
                                            : QStringLiteral("the printer took none of the job; "
                                                             "sending it again is safe"))};
    error.m_figures = figures;
    // The clamped count is stored, so that figures() agrees with the description.
    error.m_figures->acknowledged = acknowledged;
    return error;
}

QString OrvoError::toString() const
{
    return QStringLiteral("Error %1: %2").arg(m_number).arg(m_description);
}
