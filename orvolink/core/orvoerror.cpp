/*
 * Puts context before an error's description, leaving success as success, and renders errors as
 * text.
 */
#include "orvoerror.h"

OrvoError OrvoError::withContext(const QString &context) const
{
    if (!isError())
        return {};
    return {m_number, context + QStringLiteral(": ") + m_description};
}

QString OrvoError::toString() const
{
    return QStringLiteral("Error %1: %2").arg(m_number).arg(m_description);
}
