#pragma once

#include "orvoerror.h"

#include <QIODevice>
#include <QString>

// Writing to an open descriptor that the program was given (its standard
// output or standard error), with the failure kept: a full disk, a closed
// descriptor or a reader that went away make the first failing write fail,
// every later one too, and error() says what happened with the system's
// reason. The descriptor stays open when the device goes away.
class DescriptorDevice : public QIODevice
{
    Q_OBJECT

public:
    // `name` names the descriptor in the error ("standard output").
    DescriptorDevice(int fd, QString name);

    int descriptor() const { return m_fd; }
    bool isSequential() const override { return true; }
    // The first failure, or no error.
    const OrvoError &error() const { return m_error; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    int m_fd;
    QString m_name;
    OrvoError m_error;
};
