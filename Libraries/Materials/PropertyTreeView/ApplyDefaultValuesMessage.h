#pragma once
// The question whether the default values that a changed property brings
// along are to be applied: the receiver of the signal that carries it answers
// by setting `apply` before the emission returns.

#include <base/UString.h>

#include <QMetaType>

#include <memory>

namespace Libraries::Materials::PropertyTreeView {

struct ApplyDefaultValuesMessage {
    // The display name of the property whose value changed.
    base::UString propertyName;
    // The display text of its new value.
    base::UString valueText;
    bool apply = false;
};

using ApplyDefaultValuesMessagePtr = std::shared_ptr<ApplyDefaultValuesMessage>;

} // namespace Libraries::Materials::PropertyTreeView

Q_DECLARE_METATYPE(Libraries::Materials::PropertyTreeView::ApplyDefaultValuesMessagePtr)
