/*
 * Accepts short unsigned numbers strictly and puts shown texts in quotes.
 */
#include "plaintext.h"

#include <algorithm>

namespace PlainText {

std::optional<int> digits(const QString &text)
{
    // Nine digits reach at most 999999999, which fits an int, so toInt() below cannot overflow.
    if (text.isEmpty() || text.size() > 9
        || !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    return text.toInt();
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace PlainText
