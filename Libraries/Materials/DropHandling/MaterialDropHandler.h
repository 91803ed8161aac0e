#pragma once
// Decides whether a drag of materials may be dropped onto a view and which
// descriptors the drop applies. Built on the stack for one drag event.
//
// On X11 the mouse button is already up when the drop arrives, so a view
// remembers in drag-enter and drag-move whether the right button was held
// (the event's mouseButtons()) and hands that to the drop; only the drop
// may open the menu, never drag-enter or drag-move.

#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>

class QWidget;

namespace Libraries::Materials::MaterialListViews {
class MaterialListMimeData;
}

namespace Libraries::Materials::DropHandling {

class MaterialDropHandler {
public:
    // The menu's parent is the widget's outermost parent.
    explicit MaterialDropHandler(QWidget* widget);

    // Whether the application's mouse buttons hold the right button now.
    static bool isRightButtonPressed();

    // Whether the data may be dropped, with the right button as held now or
    // as the caller remembered it.
    bool canDrop(const MaterialListViews::MaterialListMimeData* data) const;
    bool canDrop(const MaterialListViews::MaterialListMimeData* data, bool rightButtonHeld) const;

    // Null when the data cannot be dropped; with the right button held and
    // materials carried, what the user picks from the menu (null when
    // cancelled); otherwise takeAllMaterials.
    Descriptor::MaterialDescriptorListPtr materialsToDrop(const MaterialListViews::MaterialListMimeData* data);
    Descriptor::MaterialDescriptorListPtr materialsToDrop(const MaterialListViews::MaterialListMimeData* data,
                                                          bool rightButtonHeld);

    // The carried descriptors, multi-layered files as their combined
    // material unless keepMultiLayered is set.
    Descriptor::MaterialDescriptorListPtr takeAllMaterials(const MaterialListViews::MaterialListMimeData* data) const;
    // The menu of one multi-layered file's combined material and layers, or
    // of all carried materials; null when cancelled or nothing to offer.
    Descriptor::MaterialDescriptorListPtr chooseLayers(const MaterialListViews::MaterialListMimeData* data);

    QWidget* menuParent = nullptr;
    bool allowFolders = false;
    bool allowCatalogs = false;
    bool allowSlots = false;
    bool allowMultiple = false;
    bool keepMultiLayered = false;

private:
    Descriptor::MaterialDescriptorListPtr showMenu(const std::vector<Descriptor::MaterialDescriptorPtr>& offer);
};

} // namespace Libraries::Materials::DropHandling
