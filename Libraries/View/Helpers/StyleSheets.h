#pragma once
// Applying style sheet files to a widget. A file that cannot be opened leaves
// the widget's sheet unchanged and shows one critical message naming it
// ("Unable to open style sheet '<path>'"); nothing is thrown.

class QString;
class QWidget;

namespace Libraries::View::Helpers {

// The widget's sheet becomes the file's text.
void loadStyleSheet(QWidget* widget, const QString& path);

// The widget's sheet becomes its current sheet followed by the file's text.
void appendStyleSheet(QWidget* widget, const QString& path);

// The widget's sheet becomes the common file's text followed by the specific
// one's (later rules win). The specific file is opened only when the common
// one was.
void loadStyleSheets(QWidget* widget, const QString& commonPath, const QString& specificPath);

} // namespace Libraries::View::Helpers
