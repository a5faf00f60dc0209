#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// What a file dialog is opened with, in the form the control and the utility
// describe it: a filter of "description|patterns" pairs separated by "|"
// (patterns separated by ";"), and a default extension such as "*.dmo".
struct FileDialogSetup {
    enum Mode { Open, Save };

    Mode mode = Open;
    QString title;
    QString filter;
    QString defaultExtension;
    QString fileName;
    QString initialFolder;

    friend bool operator==(const FileDialogSetup &, const FileDialogSetup &) = default;
};

// Shows a file dialog and returns the chosen path, or nothing when the user
// cancels or the dialog cannot be shown. Hosts and tests may put their own in
// place of the system's dialog.
class FileChooser
{
public:
    virtual ~FileChooser() = default;
    virtual std::optional<QString> choose(QWidget *parent, const FileDialogSetup &setup) = 0;
};

// The toolkit's file dialog.
class DialogFileChooser : public FileChooser
{
public:
    std::optional<QString> choose(QWidget *parent, const FileDialogSetup &setup) override;
};

namespace FileDialogFilter {

// The filter's pairs as the toolkit's name filters: "Orvo Printer File
// (*.dmo; *.dst; *.prn)|*.dmo;*.dst;*.prn" becomes "Orvo Printer File (*.dmo
// *.dst *.prn)". "*.*" means every file, also one without a dot in its name,
// and becomes "*". A description without patterns (an odd count of parts)
// is dropped; an empty filter gives no name filters.
QStringList nameFilters(const QString &filter);

// "*.dmo" -> "dmo"; "" -> "".
QString suffix(const QString &defaultExtension);

} // namespace FileDialogFilter
