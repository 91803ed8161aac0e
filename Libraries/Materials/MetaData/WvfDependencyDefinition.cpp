/*
 * Picks the definitions that apply for a source value, from a map of value to list with the base
 * list as fallback. The Boolean and the enumeration class work alike and differ in the key: each
 * looks for its own alternative in the variant and hands a miss to baseOrEmpty. The lists are
 * added value by value, and a value that already has one is refused.
 */
#include "WvfDependencyDefinition.h"

#include <Wvf/document/WvfVariantType.h>

#include <Libraries/Basics/Exceptions/FileFormatException.h>

#include <boost/format.hpp>

#include <vector>

namespace Libraries::Materials::MetaData {

using Libraries::Basics::Exceptions::FileFormatException;

WvfDependencyDefinition::~WvfDependencyDefinition() = default;

WvfDefinitionList WvfDependencyDefinition::baseOrEmpty() const
{
    // Hands out the shared base list itself, not a copy, so a change made through it reaches every
    // holder. Without a base list each call makes a new empty one, which spares callers a null
    // test.
    if (m_baseDefinitions)
        return m_baseDefinitions;
    return std::make_shared<std::vector<WvfBaseDefinitionPtr>>();
}

bool WvfDependencyDefinition::listHolds(const WvfDefinitionList& list, const base::UString& id)
{
    if (!list)
        return false;
    for (const WvfBaseDefinitionPtr& definition : *list)
        if (definition && definition->id() == id)
            return true;
    return false;
}

WvfBoolDependency::~WvfBoolDependency() = default;

void WvfBoolDependency::addValueDefinitions(bool value, const WvfDefinitionList& list)
{
    // emplace leaves an existing entry alone and reports false, so the first list survives the
    // failure. A missing source gives an empty name in the message.
    if (!m_values.emplace(value, list).second) {
        const std::wstring sourceId = source() ? source()->id().toWString() : std::wstring();
        throw FileFormatException(
            L"", (boost::wformat(L"Duplicate source value found in dependency \"%s\"") % sourceId).str());
    }
}

WvfDefinitionList WvfBoolDependency::definitionsFor(const std::optional<wvf::WvfVariantType>& value) const
{
    if (value) {
        // get_if gives null when the variant holds another type, so the text "true" does not match
        // the key true. A value stored with a null list also falls through to the base list.
        if (const bool* key = std::get_if<bool>(&value->base())) {
            auto it = m_values.find(*key);
            if (it != m_values.end() && it->second)
                return it->second;
        }
    }
    return baseOrEmpty();
}

bool WvfBoolDependency::affects(const base::UString& id) const
{
    for (const auto& entry : m_values)
        if (listHolds(entry.second, id))
            return true;
    return false;
}

WvfEnumerationDependency::~WvfEnumerationDependency() = default;

void WvfEnumerationDependency::addValueDefinitions(const base::UString& value, const WvfDefinitionList& list)
{
    if (!m_values.emplace(value, list).second) {
        const std::wstring sourceId = source() ? source()->id().toWString() : std::wstring();
        throw FileFormatException(L"", (boost::wformat(L"Duplicate source value \"%s\" found in dependency \"%s\"") %
                                        value.toWString() % sourceId)
                                           .str());
    }
}

WvfDefinitionList WvfEnumerationDependency::definitionsFor(const std::optional<wvf::WvfVariantType>& value) const
{
    if (value) {
        if (const base::UString* key = std::get_if<base::UString>(&value->base())) {
            auto it = m_values.find(*key);
            if (it != m_values.end() && it->second)
                return it->second;
        }
    }
    return baseOrEmpty();
}

bool WvfEnumerationDependency::affects(const base::UString& id) const
{
    for (const auto& entry : m_values)
        if (listHolds(entry.second, id))
            return true;
    return false;
}

} // namespace Libraries::Materials::MetaData
