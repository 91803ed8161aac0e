#include <Libraries/Materials/Descriptor/MaterialMetaTypes.h>

#include <Libraries/Materials/Control/MaterialControlData.h>
#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>
#include <Libraries/Materials/DropHandling/MaterialMenu.h>
#include <Libraries/Materials/MaterialListViews/BackgroundType.h>
#include <Libraries/Materials/MaterialListViews/MaterialListAdapter.h>
#include <Libraries/Materials/MaterialListViews/NavigationType.h>
#include <Libraries/Materials/MaterialLists/MaterialList.h>
#include <Libraries/Materials/MetaData/WvfMetaDataDefinitions.h>
#include <Libraries/Materials/PropertyTreeView/ApplyDefaultValuesMessage.h>
#include <Libraries/Monitoring/FileSystemMonitoringReport.h>
#include <Libraries/View/Helpers/ToolkitMetaTypes.h>

#include "../PropertyTreeView/detail/EnumerationValueMetaType.h"

#include <Wvf/WvfNodeName.h>

#include <QMetaType>

#include <string>

namespace Libraries::Materials::Descriptor {

void registerMaterialMetaTypes()
{
    static const bool registered = [] {
        // The lists' row lists and dropped data.
        View::Helpers::registerToolkitMetaTypes();

        qRegisterMetaType<MaterialDescriptorPtr>("Libraries::Materials::Descriptor::MaterialDescriptorPtr");
        qRegisterMetaType<MaterialDescriptorListPtr>("Libraries::Materials::Descriptor::MaterialDescriptorListPtr");

        qRegisterMetaType<Control::ReloadStatusPtr>("Libraries::Materials::Control::ReloadStatusPtr");
        qRegisterMetaType<Control::NavigationStatusPtr>("Libraries::Materials::Control::NavigationStatusPtr");
        qRegisterMetaType<Control::NavigationRequestPtr>("Libraries::Materials::Control::NavigationRequestPtr");

        // The list's signals and the display role spell the entries by
        // their short names too.
        qRegisterMetaType<MaterialLists::MaterialListEntryPtr>("MaterialListEntryPtr");
        qRegisterMetaType<MaterialLists::MaterialListEntry*>("MaterialListEntry*");
        qRegisterMetaType<const MaterialLists::MaterialListEntry*>();
        qRegisterMetaType<const MaterialListViews::MaterialListMimeData*>();

        qRegisterMetaType<MaterialListViews::NavigationType>("Libraries::Materials::MaterialListViews::NavigationType");
        qRegisterMetaType<MaterialListViews::BackgroundColorType>(
            "Libraries::Materials::MaterialListViews::BackgroundColorType");
        qRegisterMetaType<MaterialListViews::BackgroundImageType>(
            "Libraries::Materials::MaterialListViews::BackgroundImageType");

        qRegisterMetaType<DropHandling::MaterialMenuItemPtr>("Libraries::Materials::DropHandling::MaterialMenuItemPtr");

        qRegisterMetaType<MetaData::WvfMetaDataDefinitionsPtr>(
            "Libraries::Materials::MetaData::WvfMetaDataDefinitionsPtr");
        qRegisterMetaType<::WvfEnumerationValuePtr>();
        // The property tree view's old-style connections spell it short.
        qRegisterMetaType<PropertyTreeView::ApplyDefaultValuesMessagePtr>("ApplyDefaultValuesMessagePtr");

        // The folder monitor's reports and renames, which the monitored list
        // and the scene view model take on the GUI thread (the latter spells
        // the node name std::string). By name only: a declared meta-type
        // would make the units that see the declaration differ from those
        // that do not.
        qRegisterMetaType<Monitoring::FileSystemMonitoringReportPtr>(
            "Libraries::Monitoring::FileSystemMonitoringReportPtr");
        qRegisterMetaType<std::wstring>("std::wstring");
        qRegisterMetaType<wvf::WvfNodeName>("wvf::WvfNodeName");
        qRegisterMetaType<std::string>("std::string");
        return true;
    }();
    (void)registered;
}

} // namespace Libraries::Materials::Descriptor
