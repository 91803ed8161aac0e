#pragma once
// The in-memory form of metadata definitions: which properties a material's
// metadata may hold, how they are grouped, typed, limited, defaulted and shown.
// Definition files fill these classes once; afterwards they are read-only and
// shared between threads, and a consumer that needs a changed definition
// clones it first.
//
// Settings a definition leaves unspecified are empty optionals: completeFrom
// fills exactly those from another definition (a linked property), and
// applyOverride copies only what the other definition specifies (a dependency
// override).

#include <base/UString.h>

#include <memory>
#include <optional>
#include <vector>

// Default values are values of a material document; callers of defaultValue
// include <Wvf/document/WvfVariantType.h>, the rest of the model does not need it.
namespace wvf {
class WvfVariantType;
}

namespace Libraries::Materials::MetaData {

// The data type of a property definition; definitions store its number.
enum class WvfDataType : int {
    String = 0,
    DateTime = 1,
    Boolean = 2,
    Integer = 3,
    Decimal = 4,
    Enumeration = 5,
    Structure = 6,
};

class WvfBaseDefinition;
class WvfPropertyDefinition;
class WvfGroupDefinition;
class WvfListDefinition;
class WvfListItemDefinition;
class WvfEnumerationValue;

using WvfBaseDefinitionPtr = std::shared_ptr<WvfBaseDefinition>;
using WvfPropertyDefinitionPtr = std::shared_ptr<WvfPropertyDefinition>;
using WvfGroupDefinitionPtr = std::shared_ptr<WvfGroupDefinition>;
using WvfListDefinitionPtr = std::shared_ptr<WvfListDefinition>;
using WvfListItemDefinitionPtr = std::shared_ptr<WvfListItemDefinition>;
using WvfEnumerationValuePtr = std::shared_ptr<WvfEnumerationValue>;
// An ordered list of definitions, shared (never null where an operation
// returns one).
using WvfDefinitionList = std::shared_ptr<std::vector<WvfBaseDefinitionPtr>>;
// The names of the nodes from a material's metadata node down to the node
// that holds a property.
using WvfNodePath = std::vector<base::UString>;

class WvfBaseDefinition {
public:
    WvfBaseDefinition() = default;
    virtual ~WvfBaseDefinition();

    virtual const base::UString& displayName() const;
    // A new definition of the same class with every field copied; child and
    // member definitions are shared, not copied.
    virtual WvfBaseDefinitionPtr clone() const = 0;
    // Fills what this definition leaves unspecified from `other`.
    virtual void completeFrom(const WvfBaseDefinition& other);
    // Copies what `other` specifies onto this definition.
    virtual void applyOverride(const WvfBaseDefinition& other);

    const base::UString& id() const noexcept { return m_id; }
    void setId(const base::UString& id) { m_id = id; }
    void setDisplayName(const base::UString& name) { m_displayName = name; }
    const std::optional<bool>& visible() const noexcept { return m_visible; }
    void setVisible(std::optional<bool> visible) { m_visible = visible; }
    // True only for the definitions a dependency gives for one source value.
    bool dependencyOverride() const noexcept { return m_dependencyOverride; }
    void setDependencyOverride(bool value) { m_dependencyOverride = value; }

protected:
    WvfBaseDefinition(const WvfBaseDefinition&) = default;
    WvfBaseDefinition& operator=(const WvfBaseDefinition&) = default;

private:
    base::UString m_id;
    base::UString m_displayName;
    std::optional<bool> m_visible;
    bool m_dependencyOverride = false;
};

class WvfPropertyDefinition : public WvfBaseDefinition {
public:
    ~WvfPropertyDefinition() override;

    void completeFrom(const WvfBaseDefinition& other) override;
    void applyOverride(const WvfBaseDefinition& other) override;
    // The value a new property takes, in the alternative its data type keeps.
    virtual std::optional<wvf::WvfVariantType> defaultValue() const = 0;

    const base::UString& description() const noexcept { return m_description; }
    void setDescription(const base::UString& text) { m_description = text; }
    const WvfNodePath& wvfNodePath() const noexcept { return m_wvfNodePath; }
    void setWvfNodePath(const WvfNodePath& path) { m_wvfNodePath = path; }
    const base::UString& wvfProperty() const noexcept { return m_wvfProperty; }
    void setWvfProperty(const base::UString& name) { m_wvfProperty = name; }
    int dataType() const noexcept { return m_dataType; }
    const std::optional<bool>& required() const noexcept { return m_required; }
    void setRequired(std::optional<bool> value) { m_required = value; }
    const std::optional<bool>& editable() const noexcept { return m_editable; }
    void setEditable(std::optional<bool> value) { m_editable = value; }
    const std::optional<bool>& ksrApproval() const noexcept { return m_ksrApproval; }
    void setKsrApproval(std::optional<bool> value) { m_ksrApproval = value; }
    bool searchable() const noexcept { return m_searchable; }
    void setSearchable(bool value) { m_searchable = value; }
    // The property whose settings filled this one's unset settings. Not owned:
    // links may form cycles, and the set owns every definition through its
    // group tree; null once the set is gone.
    WvfPropertyDefinitionPtr linkedProperty() const noexcept { return m_linkedProperty.lock(); }
    void setLinkedProperty(const WvfPropertyDefinitionPtr& property) { m_linkedProperty = property; }

protected:
    explicit WvfPropertyDefinition(WvfDataType dataType) : m_dataType(static_cast<int>(dataType)) {}
    WvfPropertyDefinition(const WvfPropertyDefinition&) = default;
    WvfPropertyDefinition& operator=(const WvfPropertyDefinition&) = default;

private:
    base::UString m_description;
    WvfNodePath m_wvfNodePath;
    base::UString m_wvfProperty;
    int m_dataType;
    std::optional<bool> m_required;
    std::optional<bool> m_editable;
    std::optional<bool> m_ksrApproval = false;
    bool m_searchable = false;
    std::weak_ptr<WvfPropertyDefinition> m_linkedProperty;
};

class WvfStringDefinition : public WvfPropertyDefinition {
public:
    WvfStringDefinition() : WvfPropertyDefinition(WvfDataType::String) {}
    ~WvfStringDefinition() override;
    WvfBaseDefinitionPtr clone() const override;
    void completeFrom(const WvfBaseDefinition& other) override;
    void applyOverride(const WvfBaseDefinition& other) override;
    std::optional<wvf::WvfVariantType> defaultValue() const override;

    const std::optional<base::UString>& defaultText() const noexcept { return m_default; }
    void setDefaultText(std::optional<base::UString> value) { m_default = std::move(value); }
    const std::optional<int>& minLength() const noexcept { return m_minLength; }
    void setMinLength(std::optional<int> value) { m_minLength = value; }
    const std::optional<int>& maxLength() const noexcept { return m_maxLength; }
    void setMaxLength(std::optional<int> value) { m_maxLength = value; }

private:
    std::optional<base::UString> m_default;
    std::optional<int> m_minLength;
    std::optional<int> m_maxLength;
};

class WvfDateTimeDefinition : public WvfPropertyDefinition {
public:
    WvfDateTimeDefinition() : WvfPropertyDefinition(WvfDataType::DateTime) {}
    ~WvfDateTimeDefinition() override;
    WvfBaseDefinitionPtr clone() const override;
    // Always absent: the current time is taken when a value is made.
    std::optional<wvf::WvfVariantType> defaultValue() const override;

    bool useCurrentAsDefault() const noexcept { return m_useCurrentAsDefault; }
    void setUseCurrentAsDefault(bool value) { m_useCurrentAsDefault = value; }

private:
    bool m_useCurrentAsDefault = false;
};

class WvfBoolDefinition : public WvfPropertyDefinition {
public:
    WvfBoolDefinition() : WvfPropertyDefinition(WvfDataType::Boolean) {}
    ~WvfBoolDefinition() override;
    WvfBaseDefinitionPtr clone() const override;
    void completeFrom(const WvfBaseDefinition& other) override;
    void applyOverride(const WvfBaseDefinition& other) override;
    std::optional<wvf::WvfVariantType> defaultValue() const override;

    const std::optional<bool>& defaultBool() const noexcept { return m_default; }
    void setDefaultBool(std::optional<bool> value) { m_default = value; }
    const base::UString& falseText() const noexcept { return m_falseText; }
    void setFalseText(const base::UString& text) { m_falseText = text; }
    const base::UString& trueText() const noexcept { return m_trueText; }
    void setTrueText(const base::UString& text) { m_trueText = text; }

private:
    std::optional<bool> m_default;
    base::UString m_falseText;
    base::UString m_trueText;
};

class WvfIntDefinition : public WvfPropertyDefinition {
public:
    WvfIntDefinition() : WvfPropertyDefinition(WvfDataType::Integer) {}
    ~WvfIntDefinition() override;
    WvfBaseDefinitionPtr clone() const override;
    void completeFrom(const WvfBaseDefinition& other) override;
    void applyOverride(const WvfBaseDefinition& other) override;
    std::optional<wvf::WvfVariantType> defaultValue() const override;

    const std::optional<int>& minimum() const noexcept { return m_minimum; }
    void setMinimum(std::optional<int> value) { m_minimum = value; }
    const std::optional<int>& maximum() const noexcept { return m_maximum; }
    void setMaximum(std::optional<int> value) { m_maximum = value; }
    const std::optional<int>& defaultInt() const noexcept { return m_default; }
    void setDefaultInt(std::optional<int> value) { m_default = value; }
    int stepSize() const noexcept { return m_stepSize; }
    void setStepSize(int value) { m_stepSize = value; }

private:
    std::optional<int> m_minimum;
    std::optional<int> m_maximum;
    std::optional<int> m_default;
    int m_stepSize = 1;
};

class WvfFloatDefinition : public WvfPropertyDefinition {
public:
    WvfFloatDefinition() : WvfPropertyDefinition(WvfDataType::Decimal) {}
    ~WvfFloatDefinition() override;
    WvfBaseDefinitionPtr clone() const override;
    void completeFrom(const WvfBaseDefinition& other) override;
    void applyOverride(const WvfBaseDefinition& other) override;
    std::optional<wvf::WvfVariantType> defaultValue() const override;

    const std::optional<float>& minimum() const noexcept { return m_minimum; }
    void setMinimum(std::optional<float> value) { m_minimum = value; }
    const std::optional<float>& maximum() const noexcept { return m_maximum; }
    void setMaximum(std::optional<float> value) { m_maximum = value; }
    const std::optional<float>& defaultFloat() const noexcept { return m_default; }
    void setDefaultFloat(std::optional<float> value) { m_default = value; }
    int decimals() const noexcept { return m_decimals; }
    void setDecimals(int value) { m_decimals = value; }
    float stepSize() const noexcept { return m_stepSize; }
    void setStepSize(float value) { m_stepSize = value; }

private:
    std::optional<float> m_minimum;
    std::optional<float> m_maximum;
    std::optional<float> m_default;
    int m_decimals = 2;
    float m_stepSize = 1.0f;
};

// One allowed value of an enumeration: the text shown and the text stored in
// material files.
class WvfEnumerationValue {
public:
    WvfEnumerationValue() = default;
    WvfEnumerationValue(const base::UString& displayName, const base::UString& wvfValue)
        : m_displayName(displayName), m_wvfValue(wvfValue)
    {
    }
    virtual ~WvfEnumerationValue();

    const base::UString& displayName() const noexcept { return m_displayName; }
    void setDisplayName(const base::UString& text) { m_displayName = text; }
    const base::UString& wvfValue() const noexcept { return m_wvfValue; }
    void setWvfValue(const base::UString& text) { m_wvfValue = text; }

private:
    base::UString m_displayName;
    base::UString m_wvfValue;
};

class WvfEnumerationDefinition : public WvfPropertyDefinition {
public:
    WvfEnumerationDefinition() : WvfPropertyDefinition(WvfDataType::Enumeration) {}
    ~WvfEnumerationDefinition() override;
    WvfBaseDefinitionPtr clone() const override;
    void completeFrom(const WvfBaseDefinition& other) override;
    void applyOverride(const WvfBaseDefinition& other) override;
    // The stored text of the default value (not its display name).
    std::optional<wvf::WvfVariantType> defaultValue() const override;

    const std::optional<base::UString>& defaultText() const noexcept { return m_default; }
    void setDefaultText(std::optional<base::UString> value) { m_default = std::move(value); }
    const std::vector<WvfEnumerationValuePtr>& values() const noexcept { return m_values; }
    void addValue(const WvfEnumerationValuePtr& value) { m_values.push_back(value); }
    void setValues(const std::vector<WvfEnumerationValuePtr>& values) { m_values = values; }

private:
    std::optional<base::UString> m_default;
    std::vector<WvfEnumerationValuePtr> m_values;
};

// A property made of member properties (such as a width, a height and their
// unit); the members carry the values.
class WvfStructureDefinition : public WvfPropertyDefinition {
public:
    WvfStructureDefinition() : WvfPropertyDefinition(WvfDataType::Structure) {}
    ~WvfStructureDefinition() override;
    WvfBaseDefinitionPtr clone() const override;
    // Always absent.
    std::optional<wvf::WvfVariantType> defaultValue() const override;

    // The ID of the member that holds the unit.
    const std::optional<base::UString>& unitId() const noexcept { return m_unitId; }
    void setUnitId(std::optional<base::UString> id) { m_unitId = std::move(id); }
    const std::vector<WvfPropertyDefinitionPtr>& members() const noexcept { return m_members; }
    void addMember(const WvfPropertyDefinitionPtr& member) { m_members.push_back(member); }

private:
    std::optional<base::UString> m_unitId;
    std::vector<WvfPropertyDefinitionPtr> m_members;
};

class WvfGroupDefinition : public WvfBaseDefinition {
public:
    WvfGroupDefinition() = default;
    ~WvfGroupDefinition() override;
    WvfBaseDefinitionPtr clone() const override;

    // Each list keeps the order of its own kind; the order between the kinds
    // is not kept.
    const std::vector<WvfGroupDefinitionPtr>& groups() const noexcept { return m_groups; }
    const std::vector<WvfListDefinitionPtr>& lists() const noexcept { return m_lists; }
    const std::vector<WvfPropertyDefinitionPtr>& properties() const noexcept { return m_properties; }
    void addGroup(const WvfGroupDefinitionPtr& group) { m_groups.push_back(group); }
    void addList(const WvfListDefinitionPtr& list) { m_lists.push_back(list); }
    void addProperty(const WvfPropertyDefinitionPtr& property) { m_properties.push_back(property); }

protected:
    WvfGroupDefinition(const WvfGroupDefinition&) = default;

private:
    std::vector<WvfGroupDefinitionPtr> m_groups;
    std::vector<WvfListDefinitionPtr> m_lists;
    std::vector<WvfPropertyDefinitionPtr> m_properties;
};

// What one item of a list holds: its properties, and the one that stands for
// the item.
class WvfListItemDefinition : public WvfGroupDefinition {
public:
    WvfListItemDefinition() = default;
    ~WvfListItemDefinition() override;
    WvfBaseDefinitionPtr clone() const override;

    const WvfPropertyDefinitionPtr& defaultProperty() const noexcept { return m_defaultProperty; }
    void setDefaultProperty(const WvfPropertyDefinitionPtr& property) { m_defaultProperty = property; }

private:
    WvfListItemDefinition(const WvfListItemDefinition&) = default;

    WvfPropertyDefinitionPtr m_defaultProperty;
};

// A node whose child nodes are the items of the list, each shown with the
// list item definition.
class WvfListDefinition : public WvfBaseDefinition {
public:
    WvfListDefinition() = default;
    ~WvfListDefinition() override;
    WvfBaseDefinitionPtr clone() const override;

    const WvfNodePath& wvfNodePath() const noexcept { return m_wvfNodePath; }
    void setWvfNodePath(const WvfNodePath& path) { m_wvfNodePath = path; }
    const WvfListItemDefinitionPtr& listItem() const noexcept { return m_listItem; }
    void setListItem(const WvfListItemDefinitionPtr& item) { m_listItem = item; }

private:
    WvfListDefinition(const WvfListDefinition&) = default;

    WvfNodePath m_wvfNodePath;
    WvfListItemDefinitionPtr m_listItem;
};

} // namespace Libraries::Materials::MetaData
