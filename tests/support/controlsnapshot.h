#pragma once

#include "orvocomm.h"

#include <QList>
#include <QVariant>

#include <gtest/gtest.h>

#include <ostream>

// Every property of a control as a get sees it (its value, or its error
// number), with the whole panel: two snapshots are equal only when nothing
// a host or the user could see differs.
struct ControlSnapshot {
    QList<QVariant> values;
    QList<int> errors;
    PanelState panel;

    explicit ControlSnapshot(const OrvoComm &c) : panel(c.panel())
    {
        for (const QString &name : OrvoComm::propertyNames()) {
            const Result<QVariant> r = c.getProperty(name);
            values << (r.ok() ? r.value() : QVariant());
            errors << r.error().number();
        }
    }
    bool operator==(const ControlSnapshot &) const = default;

    friend std::ostream &operator<<(std::ostream &os, const ControlSnapshot &s)
    {
        const QStringList names = OrvoComm::propertyNames();
        for (qsizetype i = 0; i < names.size(); ++i) {
            os << names[i].toStdString() << '=' << s.values[i].toString().toStdString();
            if (s.errors[i])
                os << "(error " << s.errors[i] << ')';
            os << ' ';
        }
        return os << "entries=" << s.panel.protocolEntries.join(u'|').toStdString()
                  << " printers=" << s.panel.printers.join(u'|').toStdString();
    }
};
