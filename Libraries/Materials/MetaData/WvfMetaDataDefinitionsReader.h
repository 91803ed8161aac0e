#pragma once
// Reads metadata definition files (XML) into definition sets, and holds the
// process-wide collection of the sets of the program's definitions folder.
//
// A load is all or nothing: the first fault of any file ends it with a
// Libraries::Basics::Exceptions::FileFormatException naming the file (or a
// FilesystemException for a folder or file that cannot be read), and no set
// of that load survives.

#include <Libraries/Materials/MetaData/WvfMetaDataDefinitions.h>

#include <base/UString.h>

#include <xercesc/util/XercesDefs.hpp>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

namespace Libraries::Materials::MetaData {

class WvfMetaDataDefinitionSets;
using WvfMetaDataDefinitionSetsPtr = std::shared_ptr<WvfMetaDataDefinitionSets>;

// One set per definition file, in the order the files were read.
class WvfMetaDataDefinitionSets : public std::vector<WvfMetaDataDefinitionsPtr> {
public:
    // The sets of the definitions folder beside the executable, read by the
    // first call in the process while later callers wait. When that load
    // fails, its caller gets the exception; the collection stays empty for
    // the rest of the run and no later call throws.
    static WvfMetaDataDefinitionSetsPtr instance();

    // Narrow text (UTF-8) to wide text.
    static std::wstring widenPath(const std::string& text);

    // For tests only: forgets the loaded collection, so that the next
    // instance() loads `folder` (the definitions folder when empty).
    static void resetForTesting(const std::wstring& folder);
    // For tests only: how many loads instance() has started since the last reset.
    static unsigned loadsForTesting();
};

class WvfMetaDataDefinitionsReader {
public:
    WvfMetaDataDefinitionsReader() = default;

    // Every regular file of the folder whose name ends in "xml" (any case),
    // in file-name order; an empty folder argument stands for
    // "Data/Wvf/Definitions" beside the executable.
    WvfMetaDataDefinitionSetsPtr readAll(const std::wstring& folder);
    // One definition file.
    WvfMetaDataDefinitionsPtr readFile(const std::wstring& path);

private:
    using Element = XERCES_CPP_NAMESPACE::DOMElement;

    // readFile of the file at `nativePath` (the operating system's bytes),
    // named `path` in messages.
    WvfMetaDataDefinitionsPtr readFileAt(const std::string& nativePath, const std::wstring& path);
    WvfMetaDataDefinitionsPtr readDocument(std::string bytes);
    void readChildren(const Element* element, const WvfNodePath& enclosingPath, WvfGroupDefinition& parent);
    WvfGroupDefinitionPtr readGroup(const Element* element, const WvfNodePath& enclosingPath);
    WvfListDefinitionPtr readList(const Element* element, const WvfNodePath& enclosingPath);
    WvfPropertyDefinitionPtr readProperty(const Element* element, const WvfNodePath& enclosingPath);
    WvfPropertyDefinitionPtr readStructure(const Element* element, const WvfNodePath& enclosingPath);
    void readCommonAttributes(const Element* element, const WvfNodePath& enclosingPath,
                              WvfPropertyDefinition& property);
    void registerId(const WvfBaseDefinitionPtr& definition);
    void resolveLinkedProperties();
    void readDedicatedProperties(const Element* root, WvfMetaDataDefinitions& set);
    void readDependencies(const Element* root, WvfMetaDataDefinitions& set);
    WvfDependencyDefinitionPtr readDependency(const Element* element);
    void readOverrides(const Element* sourceValue, const std::wstring& valueText, const WvfDefinitionList& list);

    struct IdHash {
        std::size_t operator()(const base::UString& id) const noexcept
        {
            return std::hash<std::u16string>()(id.utf16());
        }
    };

    std::wstring m_currentFile;
    // Every Group, List, Property and Structure of the file by ID. Looked up
    // only; where the order of IDs matters (links, a dependency's base
    // definitions) the reader keeps ordered collections of its own.
    std::unordered_map<base::UString, WvfBaseDefinitionPtr, IdHash> m_definitionsById;
    std::map<base::UString, std::set<base::UString>> m_enumerationValues;
    // Property ID -> the ID its LinkedProperty names, until resolved.
    std::map<base::UString, base::UString> m_linkedIds;
};

} // namespace Libraries::Materials::MetaData
