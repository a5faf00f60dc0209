/*
 * Supplies the message sink for hosts without a window; callers get it as a MessageSink and do not
 * see the class behind it.
 */
#include "messagesink.h"

#include <cstdio>

namespace {

class StandardErrorSink : public MessageSink
{
public:
    void showMessage(const QString &text) override
    {
        // Converted to the local 8-bit encoding, which a terminal expects.
        const QByteArray line = (caption() + QStringLiteral(": ") + text + QLatin1Char('\n')).toLocal8Bit();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        // Pushes the line out before showMessage returns.
        std::fflush(stderr);
    }
};

} // namespace

std::shared_ptr<MessageSink> standardErrorMessageSink()
{
    return std::make_shared<StandardErrorSink>();
}
