#pragma once
// The drag payload of material lists: copies of the dragged entries and their
// source rows. The MIME format carries no data, so the payload is only
// usable inside this process.

#include <Libraries/Materials/MaterialLists/MaterialListEntry.h>

#include <QMimeData>

#include <vector>

namespace Libraries::Materials::MaterialListViews {

class MaterialListAdapter;

class MaterialListMimeData : public QMimeData {
    Q_OBJECT

public:
    static QString mimeFormat();

    explicit MaterialListMimeData(const MaterialListAdapter* sourceAdapter);
    ~MaterialListMimeData() override;

    const MaterialListAdapter* sourceAdapter() const noexcept { return m_sourceAdapter; }
    const std::vector<MaterialLists::MaterialListEntryPtr>& entries() const noexcept { return m_entries; }
    const std::vector<int>& rows() const noexcept { return m_rows; }
    // Appends a copy of the entry (its descriptor cloned) and its row.
    void append(const MaterialLists::MaterialListEntry& entry, int row);

    // Each false unless the format is set and there is at least one entry.
    bool hasMaterials() const;
    bool hasSingleMaterial() const;
    bool containsDescriptorType(int descriptorType) const;
    bool containsOriginType(int originType) const;
    bool hasSingleMaterialOfType(int descriptorType) const;

private:
    const MaterialListAdapter* m_sourceAdapter;
    std::vector<MaterialLists::MaterialListEntryPtr> m_entries;
    std::vector<int> m_rows;
};

} // namespace Libraries::Materials::MaterialListViews
