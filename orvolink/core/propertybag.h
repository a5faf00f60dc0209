#pragma once

#include "orvoerror.h"

#include <QString>
#include <QVariant>

// The named values a host's container keeps for a control in its saved
// window, handed to the control's ReadProperties and WriteProperties hooks.
// Names match without regard to letter case.
class PropertyBag
{
public:
    virtual ~PropertyBag() = default;

    // The saved value of `name`, or `defaultValue` when there is none. A
    // saved value that cannot be read is an error naming the entry.
    virtual Result<QVariant> ReadProperty(const QString &name, const QVariant &defaultValue) const = 0;

    // Saves `value` under `name`. A value equal to `defaultValue` may be left
    // out, so that reading it back with that default gives the same value.
    [[nodiscard]] virtual OrvoError WriteProperty(const QString &name, const QVariant &value,
                                                  const QVariant &defaultValue) = 0;
};
