/*
 * Converts a "description|patterns" filter and a default extension into the forms QFileDialog
 * takes, and runs that dialog. Each call of choose builds a new dialog from the setup, so nothing
 * carries over from one call to the next in this code.
 */
#include "filechooser.h"

#include <QFileDialog>
#include <QRegularExpression>

namespace FileDialogFilter {

QStringList nameFilters(const QString &filter)
{
    QStringList result;
    if (filter.isEmpty())
        return result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // i + 1 must still be an index, so with three parts only the pair at 0 is taken and the third
    // part is left out.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // The description usually repeats the patterns in brackets; the
        // toolkit reads the patterns from there, so they go there in its form.
        static const QRegularExpression trailingBrackets(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
        QString description = parts.at(i);
        description.remove(trailingBrackets);

        QStringList patterns;
        for (const QString &raw : parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString pattern = raw.trimmed();
            if (pattern.isEmpty())
                continue;
            patterns << (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
        }
        // "Text| ; " leaves no patterns and gives no entry, rather than one with empty brackets.
        if (patterns.isEmpty())
            continue;
        result << QStringLiteral("%1 (%2)").arg(description.trimmed(), patterns.join(QLatin1Char(' ')));
    }
    return result;
}

// Both "*.dmo" and ".dmo" give "dmo"; text without either prefix is only trimmed.
QString suffix(const QString &defaultExtension)
{
    QString s = defaultExtension.trimmed();
    if (s.startsWith(QLatin1String("*.")))
        s.remove(0, 2);
    else if (s.startsWith(QLatin1Char('.')))
        s.remove(0, 1);
    return s;
}

} // namespace FileDialogFilter

std::optional<QString> DialogFileChooser::choose(QWidget *parent, const FileDialogSetup &setup)
{
    QFileDialog dialog(parent, setup.title);
    const bool save = setup.mode == FileDialogSetup::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts a name that does not exist yet, while opening demands an existing file.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QStringList filters = FileDialogFilter::nameFilters(setup.filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(FileDialogFilter::suffix(setup.defaultExtension));
    // The folder goes first: a file name with an absolute path moves the dialog to its own folder,
    // which setting the folder afterwards would undo.
    if (!setup.initialFolder.isEmpty())
        dialog.setDirectory(setup.initialFolder);
    if (!setup.fileName.isEmpty())
        dialog.selectFile(setup.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}
