/*
 * Chooses the converter for a property item by the data type of its definition and supplies the
 * value rules that the converters share. Callers go through converterFor and then use the virtual
 * operations; the converters fall back on the helpers here for plain loading, storing, defaults
 * and required values. All state lies in the item: its current value is what gets edited, and it
 * reaches the document only through a store call. An absent value is an empty optional, distinct
 * from an empty text.
 */
#include "WvfPropertyConverter.h"

#include <Libraries/Materials/PropertyTreeView/WvfPropertyConverters.h>

#include <Libraries/Materials/PropertyTree/WvfPropertyEntry.h>

#include <Wvf/document/WvfVariantType.h>

namespace Libraries::Materials::PropertyTreeView {

using namespace Libraries::Materials::MetaData;

WvfPropertyConverter::~WvfPropertyConverter() = default;

WvfPropertyConverter* WvfPropertyConverter::converterFor(const WvfPropertyItem* item)
{
    // Made together on the first call and kept until the program ends (never
    // deleted: their destruction order against Qt's would not matter to
    // anyone, and they hold no data).
    struct Converters {
        WvfStringConverter* string = new WvfStringConverter;
        WvfDateTimeConverter* dateTime = new WvfDateTimeConverter;
        WvfBoolConverter* boolean = new WvfBoolConverter;
        WvfIntConverter* integer = new WvfIntConverter;
        WvfFloatConverter* decimal = new WvfFloatConverter;
        WvfEnumerationConverter* enumeration = new WvfEnumerationConverter;
        WvfStructureConverter* structure = new WvfStructureConverter;
    };
    static const Converters converters;
    const int dataType = item && item->definition() ? item->definition()->dataType() : 0;
    // The number is cast without a range check, so one that matches no case simply ends in the
    // default branch.
    switch (static_cast<WvfDataType>(dataType)) {
    case WvfDataType::DateTime:
        return converters.dateTime;
    case WvfDataType::Boolean:
        return converters.boolean;
    case WvfDataType::Integer:
        return converters.integer;
    case WvfDataType::Decimal:
        return converters.decimal;
    case WvfDataType::Enumeration:
        return converters.enumeration;
    case WvfDataType::Structure:
        return converters.structure;
    default:
        return converters.string;
    }
}

QString WvfPropertyConverter::toQString(const base::UString& text)
{
    return QString::fromStdU16String(text.utf16());
}

base::UString WvfPropertyConverter::fromQString(const QString& text)
{
    return base::UString(text.toStdU16String());
}

bool WvfPropertyConverter::sameValue(const WvfPropertyValue& a, const WvfPropertyValue& b)
{
    if (!a || !b)
        return !a && !b;
    return a->base() == b->base();
}

// The pointer leads into `value` and is valid only as long as that object. An empty text gives a
// non-null pointer, so callers that mean "nothing entered" must also test empty().
const base::UString* WvfPropertyConverter::textOf(const WvfPropertyValue& value)
{
    return value ? std::get_if<base::UString>(&value->base()) : nullptr;
}

void WvfPropertyConverter::loadDocumentValue(WvfPropertyItem* item)
{
    if (item)
        item->setCurrentValue(item->documentValue());
}

// True means that the item was written, not that it now has a value: an empty `value` with `force`
// clears it and returns true.
bool WvfPropertyConverter::storeReadValue(WvfPropertyItem* item, const WvfPropertyValue& value, bool force)
{
    if (!value && !force)
        return false;
    item->setCurrentValue(value);
    return true;
}

bool WvfPropertyConverter::requireValue(const WvfPropertyItem* item, bool holdsValue, QString& message, bool force,
                                        const QString& missing)
{
    if ((isRequired(item) || force) && !holdsValue) {
        message = missing;
        return false;
    }
    return true;
}

void WvfPropertyConverter::storeCurrentValue(WvfPropertyItem* item)
{
    if (item)
        item->setDocumentValue(item->currentValue());
}

WvfPropertyValue WvfPropertyConverter::currentValueOf(const WvfPropertyItem* item)
{
    return item ? item->currentValue() : std::nullopt;
}

bool WvfPropertyConverter::applyDefault(WvfPropertyItem* item, const WvfPropertyValue& defaultValue, bool apply)
{
    if (!item || !item->definition())
        return false;
    // Compared before the default is written; afterwards the two would be equal and the result
    // would no longer tell whether anything changed. An empty `defaultValue` is a default too, and
    // applying it clears the item.
    const bool differs = !sameValue(item->currentValue(), defaultValue);
    if (apply)
        item->setCurrentValue(defaultValue);
    return differs;
}

bool WvfPropertyConverter::isEditable(const WvfPropertyItem* item)
{
    return item && item->definition() && item->definition()->editable().value_or(true);
}

bool WvfPropertyConverter::isRequired(const WvfPropertyItem* item)
{
    return item && item->definition() && item->definition()->required().value_or(false);
}

} // namespace Libraries::Materials::PropertyTreeView
