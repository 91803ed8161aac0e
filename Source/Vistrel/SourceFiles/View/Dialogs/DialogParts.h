#pragma once
// What the splash screen, the about dialog and the acknowledgements dialog
// share: the brand images, the program's version, the legal lines, the logo
// bar and the button bar. Private to the dialogs.

#include <QString>

class QPushButton;
class QWidget;

namespace Vistrel::View::Dialogs::Parts {

// Makes the images of ":/Main/Images/" available (the resource is compiled
// into a static library, which would otherwise leave it out).
void initImages();

// "major.minor.build.revision" of the running program.
QString versionText();
// The range of years of the maker's legal notice, its one argument.
QString copyrightYears();

// The bar of the maker's and the sister brand's logos (style "aboutLogoBar").
QWidget* createLogoBar();
// A bar with the OK button at the right (style "aboutOkButton"), the default
// button; *okButton receives it.
QWidget* createButtonBar(const QString& okText, int top, QPushButton** okButton);

} // namespace Vistrel::View::Dialogs::Parts
