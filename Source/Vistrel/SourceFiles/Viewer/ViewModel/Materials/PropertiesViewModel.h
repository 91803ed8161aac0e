#pragma once
// The metadata panel's model: a property tree that shows the metadata of the
// one selected material, read-only in the viewer.

#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>
#include <Libraries/Materials/MaterialLists/MaterialListEntry.h>
#include <Libraries/Materials/PropertyTree/WvfPropertyTree.h>

#include <QObject>

#include <vector>

namespace Vistrel::Viewer::ViewModel::Materials {

class PropertiesViewModel : public QObject {
    Q_OBJECT

public:
    PropertiesViewModel();

    // Gives the tree the first of the process's metadata definition sets
    // (none when there are none).
    void start();
    // Single materials and their layered kinds show their metadata document;
    // any other descriptor empties the tree; null changes nothing.
    void showMaterial(const Libraries::Materials::Descriptor::MaterialDescriptorPtr& descriptor);
    // Exactly one entry shows its material; none or several empty the tree.
    void showSelection(const std::vector<Libraries::Materials::MaterialLists::MaterialListEntryPtr>& entries);

    Libraries::Materials::PropertyTree::WvfPropertyTree& propertyTree() noexcept { return m_propertyTree; }

private:
    Libraries::Materials::PropertyTree::WvfPropertyTree m_propertyTree;
};

} // namespace Vistrel::Viewer::ViewModel::Materials
