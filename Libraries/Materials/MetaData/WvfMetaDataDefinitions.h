#pragma once
// One definition file in memory: its root group of definitions, the
// dependencies between its properties and its dedicated properties, plus the
// file's own text. Read-only once loaded, shared between threads.

#include <Libraries/Materials/MetaData/WvfDefinitions.h>
#include <Libraries/Materials/MetaData/WvfDependencyDefinition.h>

#include <base/UString.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Libraries::Materials::MetaData {

class WvfMetaDataDefinitions {
public:
    // Empty texts, the encoding "utf-8", and a root group with the ID "Root".
    WvfMetaDataDefinitions();
    virtual ~WvfMetaDataDefinitions();
    WvfMetaDataDefinitions(const WvfMetaDataDefinitions&) = delete;
    WvfMetaDataDefinitions& operator=(const WvfMetaDataDefinitions&) = delete;

    virtual const base::UString& displayName() const;

    const base::UString& id() const noexcept { return m_id; }
    void setId(const base::UString& id) { m_id = id; }
    void setDisplayName(const base::UString& name) { m_displayName = name; }
    // The root element's WvfNode as written (not split).
    const base::UString& wvfNode() const noexcept { return m_wvfNode; }
    void setWvfNode(const base::UString& node) { m_wvfNode = node; }
    const base::UString& xmlNode() const noexcept { return m_xmlNode; }
    void setXmlNode(const base::UString& node) { m_xmlNode = node; }
    const base::UString& xmlEncoding() const noexcept { return m_xmlEncoding; }
    void setXmlEncoding(const base::UString& encoding) { m_xmlEncoding = encoding; }
    const WvfGroupDefinitionPtr& rootGroup() const noexcept { return m_rootGroup; }
    // The definition file's document serialised as UTF-8 text. Made on the
    // first call from the file's bytes (setXmlSource) when the set was read
    // from a file: nothing needs it while definitions load, and writing a
    // document back costs a quarter of reading it. Safe from any thread.
    const std::string& xmlText() const;
    void setXmlText(std::string text);
    // The bytes of the definition file, kept until xmlText is first asked for.
    void setXmlSource(std::string bytes);

    // Registers the dependency of a source property; a second one for the same
    // ID fails with a FileFormatException (empty path).
    void addDependency(const base::UString& sourceId, const WvfDependencyDefinitionPtr& dependency);
    // The dependency of a source property, or null; not owning.
    WvfDependencyDefinition* dependencyFor(const base::UString& sourceId) const;
    const std::map<base::UString, WvfDependencyDefinitionPtr>& dependencies() const noexcept
    {
        return m_dependencies;
    }

    // Maps a dedicated-property key (WvfDedicatedProperty) to a definition. A
    // null definition is ignored; a key mapped twice fails with a
    // FileFormatException (empty path). The list form serves the one key that
    // names a List; a key is either a property or a list, never both.
    void addDedicatedProperty(int key, const WvfPropertyDefinitionPtr& property);
    void addDedicatedProperty(int key, const WvfListDefinitionPtr& list);
    // The property mapped to a key, or null (also for a key that maps a list).
    WvfPropertyDefinitionPtr dedicatedProperty(int key) const;
    // The list mapped to a key, or null.
    WvfListDefinitionPtr dedicatedList(int key) const;
    const std::map<int, WvfPropertyDefinitionPtr>& dedicatedProperties() const noexcept
    {
        return m_dedicatedProperties;
    }

private:
    void refuseMappedKey(int key) const;

    base::UString m_id;
    base::UString m_displayName;
    base::UString m_wvfNode;
    base::UString m_xmlNode;
    base::UString m_xmlEncoding;
    WvfGroupDefinitionPtr m_rootGroup;
    std::map<base::UString, WvfDependencyDefinitionPtr> m_dependencies;
    std::map<int, WvfPropertyDefinitionPtr> m_dedicatedProperties;
    std::map<int, WvfListDefinitionPtr> m_dedicatedLists;
    mutable std::string m_xmlText;
    mutable std::string m_xmlSource;
    mutable std::once_flag m_xmlTextMade;
};

using WvfMetaDataDefinitionsPtr = std::shared_ptr<WvfMetaDataDefinitions>;

} // namespace Libraries::Materials::MetaData
