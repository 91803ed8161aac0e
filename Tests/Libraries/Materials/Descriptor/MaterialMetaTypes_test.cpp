// The material library's one registration: after it, every type its classes'
// signals and slots spell can travel in a queued connection.

#include <Libraries/Materials/Descriptor/MaterialMetaTypes.h>

#include <Libraries/Materials/DropHandling/MaterialMenuItemDelegate.h>
#include <Libraries/Materials/MaterialListViews/MaterialListAdapter.h>
#include <Libraries/Materials/MaterialListViews/MaterialListItemDelegate.h>
#include <Libraries/Materials/MaterialListViews/MaterialListMimeData.h>
#include <Libraries/Materials/MaterialListViews/MaterialListView.h>
#include <Libraries/Materials/MaterialLists/MaterialList.h>
#include <Libraries/Materials/MaterialLists/MonitoredMaterialList.h>
#include <Libraries/Materials/MetaData/ImportStatisticsDialog.h>
#include <Libraries/Materials/Navigation/NavigationViewModel.h>
#include <Libraries/Materials/NavigationView/NavigationToolBar.h>
#include <Libraries/Materials/NavigationView/NavigationView.h>
#include <Libraries/Materials/PropertyTree/WvfPropertyTree.h>
#include <Libraries/Materials/PropertyTreeView/WvfPropertyConverter.h>
#include <Libraries/Materials/PropertyTreeView/WvfPropertyTreeAdapter.h>
#include <Libraries/Materials/PropertyTreeView/WvfPropertyTreeItemDelegate.h>
#include <Libraries/Materials/PropertyTreeView/WvfPropertyTreeView.h>

#include <QueuedParameterTypes.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Libraries::Materials;

// Registers the library's types once, then asks for the signal and slot parameter types that are
// still unknown across the static meta-objects of the listed classes. A queued connection copies
// its arguments by their registered type, so Qt can only report a missing one at run time, when
// the call is dropped. The check needs no instances: the parameter names come from the
// meta-objects alone.
TEST(MaterialMetaTypes, EverySignalAndSlotParameterCanBeQueued)
{
    // Has to run before the query below, which reports whatever is not registered by then.
    Descriptor::registerMaterialMetaTypes();
    // Only the classes listed here are covered, so a new class with signals or slots needs its
    // meta-object added, or its types go unchecked.
    const std::vector<std::string> unknown = unknownQueuedParameterTypes({
        &DropHandling::MaterialMenuItemDelegate::staticMetaObject,
        &MaterialListViews::MaterialListAdapter::staticMetaObject,
        &MaterialListViews::MaterialListItemDelegate::staticMetaObject,
        &MaterialListViews::MaterialListMimeData::staticMetaObject,
        &MaterialListViews::MaterialListView::staticMetaObject,
        &MaterialLists::MaterialList::staticMetaObject,
        &MaterialLists::MonitoredMaterialList::staticMetaObject,
        &MetaData::ImportStatisticsDialog::staticMetaObject,
        &Navigation::NavigationViewModel::staticMetaObject,
        &NavigationView::NavigationToolBar::staticMetaObject,
        &NavigationView::NavigationView::staticMetaObject,
        &PropertyTree::WvfPropertyTree::staticMetaObject,
        &PropertyTreeView::WvfPropertyConverter::staticMetaObject,
        &PropertyTreeView::WvfPropertyTreeAdapter::staticMetaObject,
        &PropertyTreeView::WvfPropertyTreeItemDelegate::staticMetaObject,
        &PropertyTreeView::WvfPropertyTreeView::staticMetaObject,
    });
    // Compared with an empty list rather than tested with empty(), so that a failure prints the
    // names of the types left out.
    EXPECT_EQ(unknown, std::vector<std::string>());
}

} // namespace
