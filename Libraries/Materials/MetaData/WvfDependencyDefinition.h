#pragma once
// How the value of one Boolean or Enumeration property (the source) changes
// other definitions of its set: for each source value, a list of definitions
// that names every group and property any value of the dependency touches,
// either with that value's override or with the unchanged base definition, so
// that applying the list of a value also undoes what another value changed.

#include <Libraries/Materials/MetaData/WvfDefinitions.h>

#include <map>
#include <memory>
#include <optional>

namespace Libraries::Materials::MetaData {

class WvfDependencyDefinition {
public:
    explicit WvfDependencyDefinition(WvfPropertyDefinitionPtr source) : m_source(std::move(source)) {}
    virtual ~WvfDependencyDefinition();
    WvfDependencyDefinition(const WvfDependencyDefinition&) = delete;
    WvfDependencyDefinition& operator=(const WvfDependencyDefinition&) = delete;

    // The list for a source value; the base list for a missing value, a value
    // of another alternative or a value without a list; an empty list when
    // there is no base list either. Never null.
    virtual WvfDefinitionList definitionsFor(const std::optional<wvf::WvfVariantType>& value) const = 0;
    // Whether some value's list holds a definition with exactly this ID (the
    // base list is not searched).
    virtual bool affects(const base::UString& id) const = 0;

    const WvfPropertyDefinitionPtr& source() const noexcept { return m_source; }
    bool applyDefaultValues() const noexcept { return m_applyDefaultValues; }
    void setApplyDefaultValues(bool value) { m_applyDefaultValues = value; }
    // The unchanged definition of every ID a value names; null until set.
    void setBaseDefinitions(const WvfDefinitionList& list) { m_baseDefinitions = list; }
    const WvfDefinitionList& baseDefinitions() const noexcept { return m_baseDefinitions; }

protected:
    WvfDefinitionList baseOrEmpty() const;
    static bool listHolds(const WvfDefinitionList& list, const base::UString& id);

private:
    WvfPropertyDefinitionPtr m_source;
    bool m_applyDefaultValues = false;
    WvfDefinitionList m_baseDefinitions;
};

class WvfBoolDependency : public WvfDependencyDefinition {
public:
    using WvfDependencyDefinition::WvfDependencyDefinition;
    ~WvfBoolDependency() override;

    // Fails with a FileFormatException (empty path) when the value has a list.
    void addValueDefinitions(bool value, const WvfDefinitionList& list);
    WvfDefinitionList definitionsFor(const std::optional<wvf::WvfVariantType>& value) const override;
    bool affects(const base::UString& id) const override;
    const std::map<bool, WvfDefinitionList>& valueDefinitions() const noexcept { return m_values; }

private:
    std::map<bool, WvfDefinitionList> m_values;
};

class WvfEnumerationDependency : public WvfDependencyDefinition {
public:
    using WvfDependencyDefinition::WvfDependencyDefinition;
    ~WvfEnumerationDependency() override;

    // The key is the stored text of an enumeration value. Fails with a
    // FileFormatException (empty path) when the value has a list.
    void addValueDefinitions(const base::UString& value, const WvfDefinitionList& list);
    WvfDefinitionList definitionsFor(const std::optional<wvf::WvfVariantType>& value) const override;
    bool affects(const base::UString& id) const override;
    const std::map<base::UString, WvfDefinitionList>& valueDefinitions() const noexcept { return m_values; }

private:
    std::map<base::UString, WvfDefinitionList> m_values;
};

using WvfDependencyDefinitionPtr = std::shared_ptr<WvfDependencyDefinition>;

} // namespace Libraries::Materials::MetaData
