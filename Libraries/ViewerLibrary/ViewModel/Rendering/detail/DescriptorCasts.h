#pragma once
// The two kinds of material descriptor the scene view models tell apart.

#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>

namespace Libraries::ViewerLibrary::ViewModel::Rendering::detail {

// The descriptor as a single material, or null.
inline const Materials::Descriptor::SingleMaterialDescriptor*
asSingle(const Materials::Descriptor::MaterialDescriptorPtr& descriptor)
{
    return dynamic_cast<const Materials::Descriptor::SingleMaterialDescriptor*>(descriptor.get());
}

// The descriptor as a material slot, or null.
inline const Materials::Descriptor::MaterialSlotDescriptor*
asSlot(const Materials::Descriptor::MaterialDescriptorPtr& descriptor)
{
    return dynamic_cast<const Materials::Descriptor::MaterialSlotDescriptor*>(descriptor.get());
}

} // namespace Libraries::ViewerLibrary::ViewModel::Rendering::detail
