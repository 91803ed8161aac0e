/*
 * Runs a save dialog whose default suffix follows the chosen name filter. The constructor connects
 * filter changes to onFilterSelected, exec() calls it once by hand, and getSaveFileName wraps
 * construction, exec() and reading the result in one call.
 */
#include <Libraries/View/Dialogs/SaveFileDialog.h>

#include <QRegularExpression>

namespace Libraries::View::Dialogs {

SaveFileDialog::SaveFileDialog(QWidget* parent, const QString& caption, const QString& directory,
                               const QString& filter)
    : QFileDialog(parent, caption, directory, filter)
{
    setAcceptMode(QFileDialog::AcceptSave);
    connect(this, &QFileDialog::filterSelected, this, &SaveFileDialog::onFilterSelected);
}

int SaveFileDialog::exec()
{
    // filterSelected reports only a choice made by the user, so without this call the initially
    // selected filter would set no suffix.
    onFilterSelected(selectedNameFilter());
    return QDialog::exec();
}

QString SaveFileDialog::getSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                        const QString& filter)
{
    SaveFileDialog dialog(parent, caption, directory, filter);
    if (dialog.exec() != 0) {
        const QStringList files = dialog.selectedFiles();
        if (!files.isEmpty())
            return files.first();
    }
    return QString();
}

void SaveFileDialog::onFilterSelected(const QString& filter)
{
    // Compiled once and matched against the whole filter: "Text (*.txt)" captures "txt", while
    // "Image (*.jpeg)" does not match because exactly three characters must stand before the
    // closing parenthesis.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern("[^(]*[(][*][.](...)[)]"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(filter);
    if (match.hasMatch())
        setDefaultSuffix(match.captured(1));
}

} // namespace Libraries::View::Dialogs
