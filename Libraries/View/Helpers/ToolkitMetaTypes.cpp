#include <Libraries/View/Helpers/ToolkitMetaTypes.h>

#include <Libraries/View/Layout/LayoutView.h>

#include <QMetaType>
#include <QScreen>

#include <vector>

namespace Libraries::View::Helpers {

void registerToolkitMetaTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<Layout::SideViewPosition>("Libraries::View::Layout::SideViewPosition");
        qRegisterMetaType<QScreen*>();
        // The material, scene object and environment lists' selections and
        // rearrangements.
        qRegisterMetaType<std::vector<int>>("std::vector<int>");
        return true;
    }();
    (void)registered;
}

} // namespace Libraries::View::Helpers
