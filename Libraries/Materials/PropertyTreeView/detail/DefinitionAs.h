#pragma once
// The converters' typed look at a property item's definition.

#include <Libraries/Materials/PropertyTree/WvfPropertyEntry.h>

namespace Libraries::Materials::PropertyTreeView::detail {

// The item's definition as the kind a converter expects, or null when there
// is no item or the definition is of another kind.
template <class Definition>
const Definition* definitionAs(const PropertyTree::WvfPropertyItem* item)
{
    return item ? dynamic_cast<const Definition*>(item->definition().get()) : nullptr;
}

} // namespace Libraries::Materials::PropertyTreeView::detail
