#include <Libraries/View/Helpers/ToolkitMetaTypes.h>

#include <Libraries/View/Layout/LayoutView.h>

#include <QMetaType>
#include <QMimeData>
#include <QScreen>

#include <vector>

namespace Libraries::View::Helpers {

void registerToolkitMetaTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<Layout::SideViewPosition>("Libraries::View::Layout::SideViewPosition");
        qRegisterMetaType<QScreen*>();
        // The material, scene object and environment lists' selections and
        // rearrangements, and their dropped data. By name only: the material
        // list declares the drop's meta-type for its own units.
        qRegisterMetaType<std::vector<int>>("std::vector<int>");
        qRegisterMetaType<const QMimeData*>("const QMimeData*");
        return true;
    }();
    (void)registered;
}

} // namespace Libraries::View::Helpers
