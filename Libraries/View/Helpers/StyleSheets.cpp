#include <Libraries/View/Helpers/StyleSheets.h>

#include <QFile>
#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <optional>

namespace Libraries::View::Helpers {

namespace {

// The file's text, or nothing after telling the user which file failed.
std::optional<QString> readStyleSheet(QWidget* widget, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Not translated: a missing embedded sheet is a build fault, not a
        // user's situation.
        QMessageBox::critical(widget, QString(), QStringLiteral("Unable to open style sheet '%1'").arg(path),
                              QMessageBox::Ok);
        return std::nullopt;
    }
    QString text = QString::fromLocal8Bit(file.readAll());
    file.close();
    return text;
}

} // namespace

void loadStyleSheet(QWidget* widget, const QString& path)
{
    if (const auto text = readStyleSheet(widget, path))
        widget->setStyleSheet(*text);
}

void appendStyleSheet(QWidget* widget, const QString& path)
{
    if (const auto text = readStyleSheet(widget, path))
        widget->setStyleSheet(widget->styleSheet() + *text);
}

void loadStyleSheets(QWidget* widget, const QString& commonPath, const QString& specificPath)
{
    const auto common = readStyleSheet(widget, commonPath);
    if (!common)
        return;
    if (const auto specific = readStyleSheet(widget, specificPath))
        widget->setStyleSheet(*common + *specific);
}

} // namespace Libraries::View::Helpers
