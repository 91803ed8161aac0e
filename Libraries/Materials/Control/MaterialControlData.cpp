/*
 * Makes the shared pointers for statuses, requests and descriptors known to Qt under their
 * qualified names, as queued signal connections need to carry them between threads.
 */
#include <Libraries/Materials/Control/MaterialControlData.h>

#include <mutex>

namespace Libraries::Materials::Control {

void registerControlMetaTypes()
{
    // Repeated calls register nothing again; of several threads arriving together, one registers
    // and the others wait for it.
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<ReloadStatusPtr>("Libraries::Materials::Control::ReloadStatusPtr");
        qRegisterMetaType<NavigationStatusPtr>("Libraries::Materials::Control::NavigationStatusPtr");
        qRegisterMetaType<NavigationRequestPtr>("Libraries::Materials::Control::NavigationRequestPtr");
        qRegisterMetaType<Descriptor::MaterialDescriptorPtr>("Libraries::Materials::Descriptor::MaterialDescriptorPtr");
        qRegisterMetaType<Descriptor::MaterialDescriptorListPtr>(
            "Libraries::Materials::Descriptor::MaterialDescriptorListPtr");
    });
}

} // namespace Libraries::Materials::Control
