#pragma once
// Where the definitions of a metadata set meet a material's document: reads
// and writes the value of a property definition at the document node its node
// path names, with the mappings of older files' property names, and lists the
// items of a list definition's node.
//
// GUI thread only, like the document it reads.

#include <Libraries/Materials/MetaData/WvfDefinitions.h>

#include <base/UString.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wvf {
class WvfDocument;
class WvfDocEntry;
class WvfVariantType;
} // namespace wvf

namespace Libraries::Materials::MetaData {

class WvfMetaDataMapper {
public:
    using Value = std::optional<wvf::WvfVariantType>;

    WvfMetaDataMapper();
    ~WvfMetaDataMapper();
    WvfMetaDataMapper(const WvfMetaDataMapper&) = delete;
    WvfMetaDataMapper& operator=(const WvfMetaDataMapper&) = delete;

    const std::shared_ptr<wvf::WvfDocument>& document() const noexcept { return m_document; }
    void setDocument(std::shared_ptr<wvf::WvfDocument> document) { m_document = std::move(document); }

    // The value stored under `propertyName` at the node `nodePath` names;
    // absent when the path, the node or the property is missing.
    Value readProperty(const WvfNodePath& nodePath, const base::UString& propertyName) const;
    // The value shown for a definition: the stored one, or what an older
    // file's property stands for, or (for a required property the user cannot
    // edit) the definition's default. Absent for a null definition.
    Value value(const WvfPropertyDefinition* definition) const;
    // Writes (or, without a value, removes) the property of a definition,
    // creating the missing nodes of its path when there is a value to write.
    // With overwrite false an existing property is left alone. Throws
    // InternalException when a node of the path cannot be created.
    void setValue(const WvfPropertyDefinition* definition, const Value& value, bool overwrite);
    // The display names of the child nodes of the node at `nodePath`, in the
    // order they were created; empty when the node does not exist.
    std::vector<base::UString> listItemNames(const WvfNodePath& nodePath) const;
    // A new metadata node `encodedName` below `node`; throws InternalException
    // when a child of that name exists but is not an entry.
    wvf::WvfDocEntry* createChildNode(wvf::WvfDocEntry* node, const std::string& encodedName);

private:
    wvf::WvfDocEntry* resolve(const WvfNodePath& nodePath) const;

    std::shared_ptr<wvf::WvfDocument> m_document;
};

using WvfMetaDataMapperPtr = std::shared_ptr<WvfMetaDataMapper>;

} // namespace Libraries::Materials::MetaData
