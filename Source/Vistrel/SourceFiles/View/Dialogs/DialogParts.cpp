/*
 * Builds the pieces the dialogs have in common; both bars are returned without a parent, so the
 * caller must put them into a layout or otherwise take ownership.
 */
#include "DialogParts.h"

#include <Libraries/Basics/System/FileVersion.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVariant>
#include <QWidget>

// Q_INIT_RESOURCE cannot be used inside a namespace.
static void initVistrelImages()
{
    Q_INIT_RESOURCE(VistrelImages);
}

namespace Vistrel::View::Dialogs::Parts {

namespace {

// The years of the legal notice.
const char* const kCopyrightYears = "2012\u20132026";

} // namespace

void initImages()
{
    initVistrelImages();
}

QString versionText()
{
    return QString::fromStdWString(Libraries::Basics::readFileVersion(L"").versionText());
}

QString copyrightYears()
{
    // The en dash between the years lies outside Latin-1, so the bytes are decoded as UTF-8.
    return QString::fromUtf8(kCopyrightYears);
}

QWidget* createLogoBar()
{
    // Must come before the pixmaps below: a QPixmap made from an unregistered resource path is
    // null, and its label would stay blank.
    initImages();
    auto* bar = new QWidget;
    bar->setProperty("style", QStringLiteral("aboutLogoBar"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(15, 10, 10, 10);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* makerLogo = new QLabel;
    makerLogo->setPixmap(QPixmap(QStringLiteral(":/Main/Images/Orvex Logo.png")));
    layout->addWidget(makerLogo);
    layout->addSpacing(100);
    layout->addStretch();
    auto* sisterLogo = new QLabel;
    sisterLogo->setPixmap(QPixmap(QStringLiteral(":/Main/Images/Colvane Logo.png")));
    sisterLogo->setContentsMargins(10, 0, 6, 0);
    layout->addWidget(sisterLogo);
    return bar;
}

// okButton must not be null, as it is written unconditionally. top is the margin above the button,
// 10 in the about dialog and 6 in the acknowledgements.
QWidget* createButtonBar(const QString& okText, int top, QPushButton** okButton)
{
    auto* bar = new QWidget;
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(10, top, 15, 12);
    layout->addStretch();
    auto* button = new QPushButton(okText);
    button->setProperty("style", QStringLiteral("aboutOkButton"));
    button->setDefault(true);
    layout->addWidget(button);
    *okButton = button;
    return bar;
}

} // namespace Vistrel::View::Dialogs::Parts
