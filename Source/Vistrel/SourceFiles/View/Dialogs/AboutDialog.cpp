/*
 * Stacks a logo bar, a grid of text lines and a button bar in a layout without margins, so the
 * logo bar reaches the dialog's edges and each block brings its own spacing.
 */
#include <View/Dialogs/AboutDialog.h>

#include "DialogParts.h"

#include <Libraries/View/Helpers/WidgetFactory.h>

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariant>

namespace Vistrel::View::Dialogs {

using Libraries::View::Helpers::addLabel;

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    setWindowTitle(tr("About"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Keeps the dialog at its layout's size hint, so it grows with longer translations and the
    // user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(Parts::createLogoBar());

    auto* text = new QGridLayout;
    text->setContentsMargins(20, 20, 20, 0);
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    QLabel* title = addLabel(tr("LUMERIX Vistrel"), left, text, 0, 0, 1, false);
    title->setProperty("style", QStringLiteral("aboutTitleLabel"));
    addLabel(tr("Version %1").arg(Parts::versionText()), left, text, 1, 0, 1, false);
    // Row 2 holds no label; its 8 pixels separate the version from the legal lines.
    text->setRowMinimumHeight(2, 8);
    addLabel(tr("Copyright \u00a9 %1 Orvex. LUMERIX and Vistrel are trademarks of Orvex.",
                "Legal notice; %1 is the range of years")
                 .arg(Parts::copyrightYears()),
             left, text, 3, 0, 1, false);
    addLabel(tr("All rights reserved"), left, text, 4, 0, 1, false);
    layout->addLayout(text);

    QPushButton* ok = nullptr;
    layout->addWidget(Parts::createButtonBar(tr("OK"), 10, &ok));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace Vistrel::View::Dialogs
