/*
 * Implements how definitions are copied, completed from a linked definition, overridden by a
 * dependency and asked for their default value. completeFrom and applyOverride run up the class
 * chain: each class first calls its parent's version, then casts the other definition to its own
 * type and merges its own fields if the cast succeeds. Two small helpers set the direction of the
 * merge, one keeping a value already set and the other replacing it. clone gives a consumer a
 * separate object to change, though child and member definitions remain shared with the source.
 */
#include "WvfDefinitions.h"

#include <Wvf/document/WvfVariantType.h>

namespace Libraries::Materials::MetaData {

namespace {

// The definition's own value wins: own 5 and other 9 stays 5, while an unset own becomes 9. If
// both are unset, the result stays unset.
template <typename T>
void fillIfAbsent(std::optional<T>& own, const std::optional<T>& other)
{
    if (!own)
        own = other;
}

// The other value wins when there is one: own 5 and other 9 becomes 9, while an unset other leaves
// 5. An override can therefore change a setting but not clear it.
template <typename T>
void takeIfSet(std::optional<T>& own, const std::optional<T>& other)
{
    if (other)
        own = other;
}

// Keeps "no default" apart from a default that happens to be zero, false or empty text: an unset
// int gives nullopt, but an int set to 0 gives a variant made from 0.
template <typename T>
std::optional<wvf::WvfVariantType> variantOf(const std::optional<T>& value)
{
    if (!value)
        return std::nullopt;
    return wvf::WvfVariantType(*value);
}

} // namespace

// ---- WvfBaseDefinition ------------------------------------------------------

WvfBaseDefinition::~WvfBaseDefinition() = default;

const base::UString& WvfBaseDefinition::displayName() const
{
    return m_displayName;
}

// The ID and the dependency override flag are left alone, so a completed definition keeps its own
// identity.
void WvfBaseDefinition::completeFrom(const WvfBaseDefinition& other)
{
    // The name is a plain string, not an optional, so empty text counts as unspecified.
    if (m_displayName.empty())
        m_displayName = other.m_displayName;
    fillIfAbsent(m_visible, other.m_visible);
}

// Takes over visibility alone; the ID, the display name and the override flag keep their values.
void WvfBaseDefinition::applyOverride(const WvfBaseDefinition& other)
{
    takeIfSet(m_visible, other.m_visible);
}

// ---- WvfPropertyDefinition --------------------------------------------------

WvfPropertyDefinition::~WvfPropertyDefinition() = default;

// The node path, property name, search flag and link are not merged, so the definition still
// refers to its own place in the material document.
void WvfPropertyDefinition::completeFrom(const WvfBaseDefinition& other)
{
    WvfBaseDefinition::completeFrom(other);
    // The cast gives null when the other definition is a group or a list; the settings common to
    // all definitions have been merged by then.
    const auto* property = dynamic_cast<const WvfPropertyDefinition*>(&other);
    if (!property)
        return;
    if (m_description.empty())
        m_description = property->m_description;
    fillIfAbsent(m_required, property->m_required);
    fillIfAbsent(m_editable, property->m_editable);
    // This setting starts as false, not unset, so it is filled only after setKsrApproval has been
    // given an empty optional.
    fillIfAbsent(m_ksrApproval, property->m_ksrApproval);
}

void WvfPropertyDefinition::applyOverride(const WvfBaseDefinition& other)
{
    WvfBaseDefinition::applyOverride(other);
    const auto* property = dynamic_cast<const WvfPropertyDefinition*>(&other);
    if (!property)
        return;
    takeIfSet(m_required, property->m_required);
    takeIfSet(m_editable, property->m_editable);
    takeIfSet(m_ksrApproval, property->m_ksrApproval);
}

// ---- String -----------------------------------------------------------------

WvfStringDefinition::~WvfStringDefinition() = default;

WvfBaseDefinitionPtr WvfStringDefinition::clone() const
{
    // Copies every field, including the ID and the weak link to the linked property, so the clone
    // names the same linked property.
    return std::make_shared<WvfStringDefinition>(*this);
}

void WvfStringDefinition::completeFrom(const WvfBaseDefinition& other)
{
    WvfPropertyDefinition::completeFrom(other);
    // A different data type is no error. Completing a string from an integer definition still
    // fills the description and flags through the parent call, and only the string settings are
    // skipped.
    if (const auto* text = dynamic_cast<const WvfStringDefinition*>(&other)) {
        fillIfAbsent(m_default, text->m_default);
        fillIfAbsent(m_minLength, text->m_minLength);
        fillIfAbsent(m_maxLength, text->m_maxLength);
    }
}

void WvfStringDefinition::applyOverride(const WvfBaseDefinition& other)
{
    WvfPropertyDefinition::applyOverride(other);
    // The length limits are not part of an override and keep their values.
    if (const auto* text = dynamic_cast<const WvfStringDefinition*>(&other))
        takeIfSet(m_default, text->m_default);
}

std::optional<wvf::WvfVariantType> WvfStringDefinition::defaultValue() const
{
    return variantOf(m_default);
}

// ---- DateTime ---------------------------------------------------------------

WvfDateTimeDefinition::~WvfDateTimeDefinition() = default;

WvfBaseDefinitionPtr WvfDateTimeDefinition::clone() const
{
    return std::make_shared<WvfDateTimeDefinition>(*this);
}

std::optional<wvf::WvfVariantType> WvfDateTimeDefinition::defaultValue() const
{
    return std::nullopt;
}

// ---- Boolean ----------------------------------------------------------------

WvfBoolDefinition::~WvfBoolDefinition() = default;

WvfBaseDefinitionPtr WvfBoolDefinition::clone() const
{
    return std::make_shared<WvfBoolDefinition>(*this);
}

void WvfBoolDefinition::completeFrom(const WvfBaseDefinition& other)
{
    WvfPropertyDefinition::completeFrom(other);
    if (const auto* flag = dynamic_cast<const WvfBoolDefinition*>(&other)) {
        fillIfAbsent(m_default, flag->m_default);
        // As with the display name, an empty text means unspecified, and each of the two texts is
        // filled separately.
        if (m_falseText.empty())
            m_falseText = flag->m_falseText;
        if (m_trueText.empty())
            m_trueText = flag->m_trueText;
    }
}

void WvfBoolDefinition::applyOverride(const WvfBaseDefinition& other)
{
    WvfPropertyDefinition::applyOverride(other);
    if (const auto* flag = dynamic_cast<const WvfBoolDefinition*>(&other))
        takeIfSet(m_default, flag->m_default);
}

std::optional<wvf::WvfVariantType> WvfBoolDefinition::defaultValue() const
{
    return variantOf(m_default);
}

// ---- Integer ----------------------------------------------------------------

WvfIntDefinition::~WvfIntDefinition() = default;

WvfBaseDefinitionPtr WvfIntDefinition::clone() const
{
    return std::make_shared<WvfIntDefinition>(*this);
}

void WvfIntDefinition::completeFrom(const WvfBaseDefinition& other)
{
    WvfPropertyDefinition::completeFrom(other);
    // The step size is a plain int that starts at 1 and has no unset state, so it is not filled
    // from the other definition.
    if (const auto* number = dynamic_cast<const WvfIntDefinition*>(&other)) {
        fillIfAbsent(m_minimum, number->m_minimum);
        fillIfAbsent(m_maximum, number->m_maximum);
        fillIfAbsent(m_default, number->m_default);
    }
}

void WvfIntDefinition::applyOverride(const WvfBaseDefinition& other)
{
    WvfPropertyDefinition::applyOverride(other);
    if (const auto* number = dynamic_cast<const WvfIntDefinition*>(&other))
        takeIfSet(m_default, number->m_default);
}

std::optional<wvf::WvfVariantType> WvfIntDefinition::defaultValue() const
{
    return variantOf(m_default);
}

// ---- Decimal ----------------------------------------------------------------

WvfFloatDefinition::~WvfFloatDefinition() = default;

WvfBaseDefinitionPtr WvfFloatDefinition::clone() const
{
    return std::make_shared<WvfFloatDefinition>(*this);
}

void WvfFloatDefinition::completeFrom(const WvfBaseDefinition& other)
{
    WvfPropertyDefinition::completeFrom(other);
    // Number of decimals and step size are plain values with no unset state, so they stay as this
    // definition has them.
    if (const auto* number = dynamic_cast<const WvfFloatDefinition*>(&other)) {
        fillIfAbsent(m_minimum, number->m_minimum);
        fillIfAbsent(m_maximum, number->m_maximum);
        fillIfAbsent(m_default, number->m_default);
    }
}

void WvfFloatDefinition::applyOverride(const WvfBaseDefinition& other)
{
    WvfPropertyDefinition::applyOverride(other);
    if (const auto* number = dynamic_cast<const WvfFloatDefinition*>(&other))
        takeIfSet(m_default, number->m_default);
}

std::optional<wvf::WvfVariantType> WvfFloatDefinition::defaultValue() const
{
    return variantOf(m_default);
}

// ---- Enumeration ------------------------------------------------------------

WvfEnumerationValue::~WvfEnumerationValue() = default;

WvfEnumerationDefinition::~WvfEnumerationDefinition() = default;

WvfBaseDefinitionPtr WvfEnumerationDefinition::clone() const
{
    return std::make_shared<WvfEnumerationDefinition>(*this);
}

void WvfEnumerationDefinition::completeFrom(const WvfBaseDefinition& other)
{
    WvfPropertyDefinition::completeFrom(other);
    if (const auto* choice = dynamic_cast<const WvfEnumerationDefinition*>(&other)) {
        fillIfAbsent(m_default, choice->m_default);
        // The list is taken whole or not at all: with own values {A} and other values {A, B}, the
        // result stays {A}. The value objects are shared through their pointers, not copied.
        if (m_values.empty())
            m_values = choice->m_values;
    }
}

void WvfEnumerationDefinition::applyOverride(const WvfBaseDefinition& other)
{
    WvfPropertyDefinition::applyOverride(other);
    if (const auto* choice = dynamic_cast<const WvfEnumerationDefinition*>(&other)) {
        takeIfSet(m_default, choice->m_default);
        // Replaces the whole list instead of merging it, so {A, B} overridden by {B} leaves {B}.
        // An empty list means the override does not restrict the values.
        if (!choice->m_values.empty())
            m_values = choice->m_values;
    }
}

std::optional<wvf::WvfVariantType> WvfEnumerationDefinition::defaultValue() const
{
    return variantOf(m_default);
}

// ---- Structure --------------------------------------------------------------

WvfStructureDefinition::~WvfStructureDefinition() = default;

WvfBaseDefinitionPtr WvfStructureDefinition::clone() const
{
    return std::make_shared<WvfStructureDefinition>(*this);
}

std::optional<wvf::WvfVariantType> WvfStructureDefinition::defaultValue() const
{
    return std::nullopt;
}

// ---- Groups and lists -------------------------------------------------------

WvfGroupDefinition::~WvfGroupDefinition() = default;

WvfBaseDefinitionPtr WvfGroupDefinition::clone() const
{
    // The copy constructor is protected, which std::make_shared cannot reach, hence the plain new
    // inside a member. The vectors are copied but their elements are shared: adding a property to
    // the clone leaves the source as it was, while changing a property they both hold shows in
    // both.
    return WvfBaseDefinitionPtr(new WvfGroupDefinition(*this));
}

WvfListItemDefinition::~WvfListItemDefinition() = default;

WvfBaseDefinitionPtr WvfListItemDefinition::clone() const
{
    // Here the copy constructor is private, so a class derived from this one could not be copied
    // through it. The clone's default property is the same object as the source's.
    return WvfBaseDefinitionPtr(new WvfListItemDefinition(*this));
}

WvfListDefinition::~WvfListDefinition() = default;

WvfBaseDefinitionPtr WvfListDefinition::clone() const
{
    // The list item definition is shared with the source; to change it for the clone alone, clone
    // the item too and pass it to setListItem.
    return WvfBaseDefinitionPtr(new WvfListDefinition(*this));
}

} // namespace Libraries::Materials::MetaData
