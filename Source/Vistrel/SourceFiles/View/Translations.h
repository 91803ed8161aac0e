#pragma once
// The translations the program installs at start-up: its own catalogue
// "Vistrel_<code>" and Qt's "qtbase_<code>" for the chosen language, looked up
// with Qt's standard fallback (de_DE falls back to de). English codes load
// nothing: the built-in texts are English.

#include <QString>

class QTranslator;

namespace Vistrel::View {

struct TranslationLoad {
    bool application = false; // the program's catalogue was loaded and installed
    bool qt = false;          // Qt's catalogue was loaded and installed
    int lookups = 0;          // catalogues looked for (0 for English)
};

// Loads into the two translators and installs each one that loaded. The
// program's catalogue comes from `folder`; Qt's from `folder` too, else from
// Qt's own translations folder (`qtFolder`; empty means Qt's installed one).
// A missing file is skipped silently.
TranslationLoad loadTranslations(const QString& language, const QString& folder, QTranslator& application,
                                 QTranslator& qt, const QString& qtFolder = QString());

} // namespace Vistrel::View
