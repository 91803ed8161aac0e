/*
 * Caches the interface language on first read, while writes go to the settings alone.
 */
#include <Libraries/View/Helpers/Language.h>

#include <QLocale>
#include <QSettings>

namespace Libraries::View::Helpers {

namespace {

std::wstring& languageCache()
{
    static std::wstring cache;
    return cache;
}

} // namespace

std::wstring currentLanguage()
{
    std::wstring& cache = languageCache();
    // Empty means not read yet, so an empty stored value is looked up again on each call.
    if (cache.empty())
        cache = QSettings().value("Language", QLocale::system().name()).toString().toStdWString();
    return cache;
}

void setCurrentLanguage(const std::wstring& language)
{
    QSettings().setValue("Language", QString::fromStdWString(language));
}

} // namespace Libraries::View::Helpers
