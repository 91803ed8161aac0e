/*
 * Fills the caller's two translators for one language and installs those that loaded; the
 * application keeps only pointers to them, so they must live as long as their texts are needed.
 */
#include <View/Translations.h>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace Vistrel::View {

TranslationLoad loadTranslations(const QString& language, const QString& folder, QTranslator& application,
                                 QTranslator& qt, const QString& qtFolder)
{
    TranslationLoad result;
    if (QLocale(language).language() == QLocale::English)
        return result;

    ++result.lookups;
    result.application = application.load(QStringLiteral("Vistrel_") + language, folder);
    if (result.application)
        QCoreApplication::installTranslator(&application);

    const QString qtName = QStringLiteral("qtbase_") + language;
    ++result.lookups;
    result.qt = qt.load(qtName, folder);
    if (!result.qt) {
        // The second try for Qt's catalogue counts too: lookups ends at 2 when the first try finds
        // it, else at 3.
        ++result.lookups;
        result.qt = qt.load(qtName, qtFolder.isEmpty() ? QLibraryInfo::location(QLibraryInfo::TranslationsPath)
                                                       : qtFolder);
    }
    // Qt asks the translator installed last first, so this one comes before the program's own.
    if (result.qt)
        QCoreApplication::installTranslator(&qt);
    return result;
}

} // namespace Vistrel::View
