// Header attribute conversions for the EXR reader and writer.

#include "ExrAttributes.h"

#include <ImfBoxAttribute.h>
#include <ImfChannelListAttribute.h>
#include <ImfCompressionAttribute.h>
#include <ImfDoubleAttribute.h>
#include <ImfFloatAttribute.h>
#include <ImfIntAttribute.h>
#include <ImfLineOrderAttribute.h>
#include <ImfMatrixAttribute.h>
#include <ImfStringAttribute.h>
#include <ImfVecAttribute.h>

#include <locale>
#include <sstream>

namespace LUMERIX::utils {
namespace {

// Default formatting of a standard output stream, independent of the user's
// locale: decimal integers, floats with six significant digits.
class TextWriter {
public:
    // A global locale with digit grouping could otherwise write 1920 as 1,920.
    TextWriter() { m_out.imbue(std::locale::classic()); }
    template <typename T>
    TextWriter& operator<<(const T& v)
    {
        m_out << v;
        return *this;
    }
    std::string str() const { return m_out.str(); }

private:
    std::ostringstream m_out;
};

// Gives null when the attribute has another type, which lets attributeValueFromExr try one type
// after another.
template <typename A>
const A* as(const Imf::Attribute& a)
{
    return dynamic_cast<const A*>(&a);
}

// The flag is the only trace that the attribute was not a string in the file.
// exrAttributeFromValue does not look at it and would make a string attribute of the text, so a
// caller that cares must test the flag first.
ImageAttributeValue textOnly(std::string text)
{
    ImageAttributeValue v;
    v.value = std::move(text);
    v.textOnly = 1;
    return v;
}

// The type of x selects the kind held in the value, which is why the integer case casts to
// std::int32_t first.
template <typename T>
ImageAttributeValue plain(const T& x)
{
    ImageAttributeValue v;
    v.value = x;
    return v;
}

// Indexed by the numeric value of Imf::Compression, so the order must follow that enumeration. A
// new entry also needs the bound in attributeValueFromExr raised.
const char* const kCompressionNames[] = {"NO_COMPRESSION",  "RLE_COMPRESSION",   "ZIPS_COMPRESSION",
                                         "ZIP_COMPRESSION", "PIZ_COMPRESSION",   "PXR24_COMPRESSION",
                                         "B44_COMPRESSION", "B44A_COMPRESSION"};
// Indexed by the numeric value of Imf::LineOrder, under the same rule.
const char* const kLineOrderNames[] = {"INCREASING_Y", "DECREASING_Y", "RANDOM_Y"};

} // namespace

// Assigns value only when a type matches; on false it keeps what the caller had in it.
bool attributeValueFromExr(const Imf::Attribute& attribute, ImageAttributeValue& value)
{
    if (const auto* a = as<Imf::StringAttribute>(attribute)) {
        value = plain(a->value());
    } else if (const auto* a = as<Imf::IntAttribute>(attribute)) {
        value = plain(static_cast<std::int32_t>(a->value()));
    } else if (const auto* a = as<Imf::FloatAttribute>(attribute)) {
        value = plain(a->value());
    } else if (const auto* a = as<Imf::DoubleAttribute>(attribute)) {
        value = plain(a->value());
    } else if (const auto* a = as<Imf::V2iAttribute>(attribute)) {
        value = plain(a->value());
    } else if (const auto* a = as<Imf::V2fAttribute>(attribute)) {
        value = plain(a->value());
    } else if (const auto* a = as<Imf::V3iAttribute>(attribute)) {
        value = plain(a->value());
    } else if (const auto* a = as<Imf::V3fAttribute>(attribute)) {
        value = plain(a->value());
    } else if (const auto* a = as<Imf::M33fAttribute>(attribute)) {
        value = plain(a->value());
    } else if (const auto* a = as<Imf::M44fAttribute>(attribute)) {
        value = plain(a->value());
    } else if (const auto* a = as<Imf::Box2iAttribute>(attribute)) {
        const auto& b = a->value();
        // Minimum corner first, then maximum: a 1920 by 1080 window at the origin reads "0 0 1919
        // 1079", as integer EXR boxes include their maximum.
        value = textOnly((TextWriter() << b.min.x << ' ' << b.min.y << ' ' << b.max.x << ' ' << b.max.y).str());
    } else if (const auto* a = as<Imf::Box2fAttribute>(attribute)) {
        const auto& b = a->value();
        value = textOnly((TextWriter() << b.min.x << ' ' << b.min.y << ' ' << b.max.x << ' ' << b.max.y).str());
    } else if (const auto* a = as<Imf::ChannelListAttribute>(attribute)) {
        // Keeps only the names, each in quotes and followed by a space, so a non-empty list ends
        // with a space. Pixel types and sampling are dropped.
        std::string text;
        for (auto it = a->value().begin(); it != a->value().end(); ++it)
            text += std::string("\"") + it.name() + "\" ";
        value = textOnly(std::move(text));
    } else if (const auto* a = as<Imf::CompressionAttribute>(attribute)) {
        const int code = static_cast<int>(a->value());
        // The range test guards the array access; a code without a name, such as 8, is written as
        // its number.
        value = textOnly(code >= 0 && code < 8 ? std::string(kCompressionNames[code]) : (TextWriter() << code).str());
    } else if (const auto* a = as<Imf::LineOrderAttribute>(attribute)) {
        const int code = static_cast<int>(a->value());
        value = textOnly(code >= 0 && code < 3 ? std::string(kLineOrderNames[code]) : (TextWriter() << code).str());
    } else {
        return false;
    }
    return true;
}

std::unique_ptr<Imf::Attribute> exrAttributeFromValue(const ImageAttributeValue& value)
{
    // The caller owns the new attribute. Each kind the value can hold is compiled through this
    // visitor, so adding a kind requires an OpenEXR TypedAttribute for that exact type, or a
    // branch of its own as for integers.
    return std::visit(
        [](const auto& x) -> std::unique_ptr<Imf::Attribute> {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::int32_t>)
                return std::make_unique<Imf::IntAttribute>(static_cast<int>(x));
            else
                return std::make_unique<Imf::TypedAttribute<T>>(x);
        },
        value.value);
}

} // namespace LUMERIX::utils
