/*
 * Builds the error for a protocol that cannot deliver, with the protocol's text in its message.
 */
#include "dispatch.h"

#include "protocoltexts.h"

namespace Dispatch {

OrvoError notAvailable(qint32 protocol)
{
    return {OrvoError::NotAvailable,
            QStringLiteral("%1 output is not available in this build of OrvoLink")
                .arg(ProtocolTexts::protocolText(protocol))};
}

} // namespace Dispatch
