/*
 * Fixes the size limits and start value for the environment list and words its entry count. The
 * wording is static, so it needs no tool bar.
 */
#include <Viewer/View/Environments/Elements/EnvironmentsListToolBar.h>

#include <Libraries/View/Widgets/IncompressiblePushButton.h>

#include <QCoreApplication>

namespace Vistrel::Viewer::View::Environments {

EnvironmentsListToolBar::EnvironmentsListToolBar() : ThumbnailListToolBar(160, 400, 280)
{
    menuButton()->setToolTip(tr("Show menu"));
}

EnvironmentsListToolBar::~EnvironmentsListToolBar() = default;

QString EnvironmentsListToolBar::countText(int count)
{
    // The context is spelt out in each call: the catalogue tool reads only
    // literal contexts.
    if (count <= 0)
        return QCoreApplication::translate("Vistrel::Viewer::View::Environments::EnvironmentsListView",
                                           "No environments");
    // Singular and plural are separate catalogue texts. The number goes in after the lookup, so a
    // translation may place %1 where its grammar wants it: 2 gives "2 environments".
    if (count == 1)
        return QCoreApplication::translate("Vistrel::Viewer::View::Environments::EnvironmentsListView",
                                           "%1 environment")
            .arg(count);
    return QCoreApplication::translate("Vistrel::Viewer::View::Environments::EnvironmentsListView", "%1 environments")
        .arg(count);
}

} // namespace Vistrel::Viewer::View::Environments
