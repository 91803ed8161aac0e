/*
 * Chooses which metadata document the property tree shows. showSelection narrows the selection to
 * one descriptor, and showMaterial picks the document by the descriptor's dynamic type; a null
 * document empties the tree. start supplies the tree's definitions separately.
 */
#include <Viewer/ViewModel/Materials/PropertiesViewModel.h>

#include <Libraries/Materials/MetaData/WvfMetaDataDefinitionsReader.h>

namespace Vistrel::Viewer::ViewModel::Materials {

using Libraries::Materials::Descriptor::MaterialDescriptorPtr;
using Libraries::Materials::Descriptor::MultiLayeredMaterialDescriptor;
using Libraries::Materials::Descriptor::SingleMaterialDescriptor;

PropertiesViewModel::PropertiesViewModel() = default;

void PropertiesViewModel::start()
{
    const auto sets = Libraries::Materials::MetaData::WvfMetaDataDefinitionSets::instance();
    // The emptiness test has to come before front(), which is undefined on an empty container.
    if (sets && !sets->empty())
        m_propertyTree.setMetaDataDefinitions(sets->front());
}

void PropertiesViewModel::showMaterial(const MaterialDescriptorPtr& descriptor)
{
    if (!descriptor)
        return;
    if (const auto* layered = dynamic_cast<const MultiLayeredMaterialDescriptor*>(descriptor.get())) {
        // The file's own metadata is that of its combined material.
        const MaterialDescriptorPtr combined = layered->makeCombinedDescriptor();
        // The cast gives null when there is no combined descriptor or it is of another kind; the
        // layered descriptor's own document is then used. The local combined keeps the object
        // alive while single points into it.
        const auto* single = dynamic_cast<const SingleMaterialDescriptor*>(combined.get());
        m_propertyTree.setDocument(single ? single->readMetaDataDocument() : layered->readMetaDataDocument());
        return;
    }
    if (const auto* single = dynamic_cast<const SingleMaterialDescriptor*>(descriptor.get())) {
        // A listed material's metadata is read now, when it is shown.
        m_propertyTree.setDocument(single->readMetaDataDocument());
        return;
    }
    // Without this, the previous material's metadata would stay on show for a descriptor of
    // another kind.
    m_propertyTree.setDocument(nullptr);
}

void PropertiesViewModel::showSelection(const std::vector<Libraries::Materials::MaterialLists::MaterialListEntryPtr>& entries)
{
    // A lone null entry counts as no selection and empties the tree.
    if (entries.size() == 1 && entries.front())
        showMaterial(entries.front()->descriptor());
    else
        m_propertyTree.setDocument(nullptr);
}

} // namespace Vistrel::Viewer::ViewModel::Materials
