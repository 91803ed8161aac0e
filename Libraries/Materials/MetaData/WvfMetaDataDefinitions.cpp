/*
 * Stores what was read from one definition file and answers lookups by source ID and by dedicated
 * key. Loading fills it through the setters and the add methods, which refuse a second entry for
 * the same key, so a lookup has at most one answer. The XML text is made later from the stored
 * bytes, under a once flag, which is why a const method writes mutable members.
 */
#include "WvfMetaDataDefinitions.h"

#include <Libraries/Materials/Descriptor/MaterialMetaTypes.h>

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <LUMERIX/utils/XmlDocWrapperClass.h>

#include <QMetaType>

#include <boost/format.hpp>

namespace Libraries::Materials::MetaData {

using Libraries::Basics::Exceptions::FileFormatException;

WvfMetaDataDefinitions::WvfMetaDataDefinitions()
    : m_xmlEncoding(L"utf-8"), m_rootGroup(std::make_shared<WvfGroupDefinition>())
{
    // Sets travel to the GUI thread in queued calls.
    Descriptor::registerMaterialMetaTypes();
    m_rootGroup->setId(L"Root");
}

WvfMetaDataDefinitions::~WvfMetaDataDefinitions() = default;

const base::UString& WvfMetaDataDefinitions::displayName() const
{
    return m_displayName;
}

const std::string& WvfMetaDataDefinitions::xmlText() const
{
    // call_once makes concurrent first callers wait until the text is ready. Without source bytes
    // the text stays as setXmlText left it. A parse failure is caught inside, since an exception
    // leaving the lambda would keep the flag unset and the next call would try again.
    std::call_once(m_xmlTextMade, [this] {
        if (m_xmlSource.empty())
            return;
        try {
            // The bytes parsed once already when the set was read, with the
            // same wrapper; nesting was bounded then, so the text stays small.
            m_xmlText = LUMERIX::XmlDocWrapperClass::parseString(m_xmlSource)->serialize();
        } catch (const std::exception&) {
            m_xmlText.clear();
        }
        // Swapping with a temporary gives the memory back, where clear() could keep the capacity.
        std::string().swap(m_xmlSource);
    });
    return m_xmlText;
}

void WvfMetaDataDefinitions::setXmlText(std::string text)
{
    m_xmlText = std::move(text);
    std::string().swap(m_xmlSource);
}

void WvfMetaDataDefinitions::setXmlSource(std::string bytes)
{
    // The bytes have to be set before the first xmlText call, because the conversion runs once per
    // object.
    m_xmlText.clear();
    m_xmlSource = std::move(bytes);
}

void WvfMetaDataDefinitions::addDependency(const base::UString& sourceId,
                                           const WvfDependencyDefinitionPtr& dependency)
{
    if (!m_dependencies.emplace(sourceId, dependency).second)
        throw FileFormatException(
            L"", (boost::wformat(L"More than one dependencies defined for source value \"%s\"") %
                  sourceId.toWString())
                     .str());
}

WvfDependencyDefinition* WvfMetaDataDefinitions::dependencyFor(const base::UString& sourceId) const
{
    auto it = m_dependencies.find(sourceId);
    return it == m_dependencies.end() ? nullptr : it->second.get();
}

void WvfMetaDataDefinitions::refuseMappedKey(int key) const
{
    // Both maps are searched, so a key that already names a list is refused for a property as
    // well, and the other way round.
    if (m_dedicatedProperties.count(key) || m_dedicatedLists.count(key))
        throw FileFormatException(
            L"", (boost::wformat(L"More than one dedicated property defined for enum %d") % key).str());
}

void WvfMetaDataDefinitions::addDedicatedProperty(int key, const WvfPropertyDefinitionPtr& property)
{
    if (!property)
        return;
    refuseMappedKey(key);
    m_dedicatedProperties.emplace(key, property);
}

void WvfMetaDataDefinitions::addDedicatedProperty(int key, const WvfListDefinitionPtr& list)
{
    if (!list)
        return;
    refuseMappedKey(key);
    m_dedicatedLists.emplace(key, list);
}

WvfPropertyDefinitionPtr WvfMetaDataDefinitions::dedicatedProperty(int key) const
{
    auto it = m_dedicatedProperties.find(key);
    return it == m_dedicatedProperties.end() ? nullptr : it->second;
}

WvfListDefinitionPtr WvfMetaDataDefinitions::dedicatedList(int key) const
{
    auto it = m_dedicatedLists.find(key);
    return it == m_dedicatedLists.end() ? nullptr : it->second;
}

} // namespace Libraries::Materials::MetaData
