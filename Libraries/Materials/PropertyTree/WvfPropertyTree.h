#pragma once
// The object behind the metadata panel: one definition set combined with the
// metadata document of the selected material into a tree of entries (one per
// group, list item, property and structure member), whose values are read
// from and written to the document nodes the definitions name.
//
// Values are written only into the in-memory document, never into a file.
// GUI thread only; signals are emitted synchronously.

#include <Libraries/Materials/MetaData/WvfMetaDataDefinitions.h>

#include <QObject>

#include <memory>

namespace wvf {
class WvfDocument;
}

namespace Libraries::Materials::MetaData {
class WvfMetaDataMapper;
}

namespace Libraries::Materials::PropertyTree {

// The entries are declared in WvfPropertyEntry.h.
class WvfPropertyEntry;
class WvfPropertyGroup;
using WvfPropertyGroupPtr = std::shared_ptr<WvfPropertyGroup>;

class WvfPropertyTree : public QObject {
    Q_OBJECT

public:
    WvfPropertyTree();
    ~WvfPropertyTree() override;

    // Stores the set and announces it; a tree already built is cleared and
    // stays empty until the next document.
    void setMetaDataDefinitions(MetaData::WvfMetaDataDefinitionsPtr definitions);
    // Rebuilds every entry for a document (even the same one) and announces
    // that values must be reloaded; without a document the tree is cleared.
    void setDocument(std::shared_ptr<wvf::WvfDocument> document);
    // Replaces the whole entry tree; nothing without a definition set.
    void rebuild();
    void clear();
    // The entry whose definition has exactly this ID, depth first (groups
    // before their items, structure members not searched); null when none.
    std::shared_ptr<WvfPropertyEntry> findEntry(const base::UString& id) const;
    // Announces the first edit; nothing here clears the flag again.
    void setModified(bool modified);

    const MetaData::WvfMetaDataDefinitionsPtr& metaDataDefinitions() const noexcept { return m_definitions; }
    const std::shared_ptr<MetaData::WvfMetaDataMapper>& mapper() const noexcept { return m_mapper; }
    const WvfPropertyGroupPtr& rootEntry() const noexcept { return m_rootEntry; }
    bool modified() const noexcept { return m_modified; }

signals:
    void treeChanging();
    void treeChanged();
    void treeModified();
    void valuesChanged();
    void metaDataDefinitionsChanged(Libraries::Materials::MetaData::WvfMetaDataDefinitionsPtr metaDataDefinitions);

private:
    void build(const MetaData::WvfGroupDefinition& definition, WvfPropertyGroup& entry);
    void buildLists(const MetaData::WvfGroupDefinition& definition, WvfPropertyGroup& entry);

    MetaData::WvfMetaDataDefinitionsPtr m_definitions;
    std::shared_ptr<MetaData::WvfMetaDataMapper> m_mapper;
    WvfPropertyGroupPtr m_rootEntry;
    bool m_modified = false;
};

} // namespace Libraries::Materials::PropertyTree
