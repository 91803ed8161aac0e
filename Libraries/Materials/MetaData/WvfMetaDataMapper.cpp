/*
 * Moves values between property definitions and a tree of document entries, finding each entry by
 * its encoded names from the root down. Reading goes from value() through readProperty() to
 * resolve(), and value() then applies substitutes for data that is absent or outdated; a missing
 * step gives an empty result, not an error. setValue() walks the path itself because it may have
 * to add entries on the way. Until a document is set, reads come back empty and writes do nothing.
 */
#include "WvfMetaDataMapper.h"

#include <Libraries/Basics/Exceptions/InternalException.h>

#include <Wvf/WvfMetaDataNodes.h>
#include <Wvf/WvfString.h>
#include <Wvf/document/WvfDocument.h>

#include <boost/format.hpp>

namespace Libraries::Materials::MetaData {

namespace {

// Lookups and writes both use this encoding, so a name written by setValue() is found again by
// readProperty(); listItemNames() does the reverse.
std::string encoded(const base::UString& displayName)
{
    return wvf::encodeNodeName(displayName.toWString());
}

// Null both for a missing child and for a child that is not an entry.
wvf::WvfDocEntry* childEntry(const wvf::WvfDocEntry* node, const std::string& name)
{
    return dynamic_cast<wvf::WvfDocEntry*>(node->child(name));
}

} // namespace

WvfMetaDataMapper::WvfMetaDataMapper() = default;
WvfMetaDataMapper::~WvfMetaDataMapper() = default;

wvf::WvfDocEntry* WvfMetaDataMapper::resolve(const WvfNodePath& nodePath) const
{
    if (!m_document || nodePath.empty())
        return nullptr;
    wvf::WvfDocEntry* node = m_document->rootEntry();
    for (const base::UString& component : nodePath) {
        // A gap in the middle of the path ends the walk here; a gap at the last component simply
        // leaves node null.
        if (!node)
            return nullptr;
        node = childEntry(node, encoded(component));
    }
    return node;
}

WvfMetaDataMapper::Value WvfMetaDataMapper::readProperty(const WvfNodePath& nodePath,
                                                         const base::UString& propertyName) const
{
    const wvf::WvfDocEntry* node = resolve(nodePath);
    if (!node)
        return std::nullopt;
    // One lookup instead of asking first whether the value is there: every
    // property of a refresh passes here, and a node may hold thousands.
    const auto& properties = node->properties();
    const auto found = properties.find(encoded(propertyName));
    if (found == properties.end())
        return std::nullopt;
    return found->second.value;
}

WvfMetaDataMapper::Value WvfMetaDataMapper::value(const WvfPropertyDefinition* definition) const
{
    if (!definition)
        return std::nullopt;
    const WvfNodePath& path = definition->wvfNodePath();
    const base::UString& name = definition->wvfProperty();
    Value raw = readProperty(path, name);

    // Older files named some properties differently or kept values that the
    // definitions no longer list.
    if (raw && name == base::UString(L"ProcessingMaterialType")) {
        // Only the exact text "SVBRDF" is replaced; other text, or a value of another type, is
        // returned as stored.
        const auto* text = std::get_if<base::UString>(&raw->base());
        if (text && *text == base::UString(L"SVBRDF"))
            return wvf::WvfVariantType(base::UString(L"Other"));
    } else if (!raw && name == base::UString(L"ProcessingMaterialClass")) {
        // readProperty() is called rather than value(), so the type comes back exactly as stored,
        // without the replacement made above.
        if (Value older = readProperty(path, base::UString(L"ProcessingMaterialType")))
            return older;
    } else if (!raw && name == base::UString(L"ProcessingClearCoat")) {
        const Value orangePeel = readProperty(path, base::UString(L"ProcessingOrangePeel"));
        if (orangePeel) {
            // A stored true becomes "OrangePeel" and false "Smooth"; a value that is not a bool is
            // ignored, and the default below may still apply.
            if (const bool* flag = std::get_if<bool>(&orangePeel->base()))
                return wvf::WvfVariantType(base::UString(*flag ? L"OrangePeel" : L"Smooth"));
        }
    }

    // Both attributes must be set explicitly: an optional without a value equals neither true nor
    // false, so no default is substituted then.
    if (!raw && definition->editable() == std::optional<bool>(false) &&
        definition->required() == std::optional<bool>(true))
        raw = definition->defaultValue();
    return raw;
}

void WvfMetaDataMapper::setValue(const WvfPropertyDefinition* definition, const Value& value, bool overwrite)
{
    if (!definition || definition->wvfNodePath().empty() || !m_document || !m_document->rootEntry())
        return;
    wvf::WvfDocEntry* node = m_document->rootEntry();
    for (const base::UString& component : definition->wvfNodePath()) {
        const std::string name = encoded(component);
        wvf::WvfDocEntry* next = childEntry(node, name);
        if (!next) {
            // Removing a value below a node that does not exist removes nothing.
            if (!value)
                return;
            next = createChildNode(node, name);
        }
        node = next;
    }
    const std::string name = encoded(definition->wvfProperty());
    // With overwrite false this also blocks a removal: an empty value then leaves an existing
    // property in place.
    if (node->hasProperty(name) && !overwrite)
        return;
    if (value)
        node->setProperty(name, *value, 3, false);
    else
        node->removeProperty(name);
    node->setComment(definition->description().toWString());
}

std::vector<base::UString> WvfMetaDataMapper::listItemNames(const WvfNodePath& nodePath) const
{
    std::vector<base::UString> result;
    const wvf::WvfDocEntry* node = resolve(nodePath);
    if (!node)
        return result;
    std::vector<std::string> names;
    node->childNames(names, true);
    result.reserve(names.size());
    for (const std::string& name : names)
        result.emplace_back(wvf::decodeNodeName(name));
    return result;
}

wvf::WvfDocEntry* WvfMetaDataMapper::createChildNode(wvf::WvfDocEntry* node, const std::string& encodedName)
{
    wvf::WvfDocEntry* child =
        node->addChildEntry(encodedName, wvf::WvfMetaDataNode::staticTypeKey(), true, nullptr);
    if (!child)
        throw Basics::Exceptions::InternalException(
            (boost::wformat(L"Could not create child node \"%s\" in \"%s\"") % wvf::decodeNodeName(encodedName) %
             wvf::decodeNodeName(node->name()))
                .str());
    return child;
}

} // namespace Libraries::Materials::MetaData
