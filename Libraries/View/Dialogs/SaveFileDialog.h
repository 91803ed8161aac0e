#pragma once
// The dialog through which the application asks where to save a file. It
// keeps the default suffix in step with the selected name filter, so that a
// name typed without extension gets the extension of the chosen type and the
// caller can tell the type by the extension.

#include <QFileDialog>

namespace Libraries::View::Dialogs {

class SaveFileDialog : public QFileDialog {
    Q_OBJECT

public:
    // A QFileDialog in save mode; `filter` separates its entries with ";;".
    SaveFileDialog(QWidget* parent, const QString& caption, const QString& directory, const QString& filter);

    // The selected filter's suffix first, then the dialog.
    int exec() override;

    // The accepted file, or an empty string when cancelled or nothing was
    // selected.
    static QString getSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                   const QString& filter);

public slots:
    // A filter of the form "text (*.abc)" (three characters, nothing after
    // the parenthesis, case-insensitive) makes "abc" the default suffix;
    // any other leaves the suffix as it was.
    void onFilterSelected(const QString& filter);
};

} // namespace Libraries::View::Dialogs
