#pragma once
// Conversions between OpenEXR header attributes and the values of the image
// header record. Private: OpenEXR stays out of the public headers.

#include <LUMERIX/utils/ImageHeaderInfo.h>

#include <ImfAttribute.h>
#include <ImfPixelType.h>

#include <memory>
#include <type_traits>

namespace LUMERIX::utils {

// Converts one header attribute; false when its type has no conversion.
// Window boxes, channel lists, compression and line order become text flagged
// textOnly.
bool attributeValueFromExr(const Imf::Attribute& attribute, ImageAttributeValue& value);

// A new attribute of the type matching the value's kind.
std::unique_ptr<Imf::Attribute> exrAttributeFromValue(const ImageAttributeValue& value);

// The channel type that holds texels of T (float or half).
template <typename T>
inline constexpr Imf::PixelType kPixelType = std::is_same_v<T, float> ? Imf::FLOAT : Imf::HALF;

} // namespace LUMERIX::utils
