#include "orvoerror.h"

QString OrvoError::toString() const
{
    return QStringLiteral("Error %1: %2").arg(m_number).arg(m_description);
}
