#pragma once
// Texture<T> and `half` declared for headers that only name them, in
// declarations, references, pointers and containers whose elements are not
// touched inline. The image type reaches several hundred units through such
// headers; a unit that only passes textures along then does not recompile
// when the texture class changes. Units that make, destroy or read textures
// include <LUMERIX/utils/Texture.h> themselves.

#include <Imath/ImathNamespace.h>

IMATH_INTERNAL_NAMESPACE_HEADER_ENTER
class half;
IMATH_INTERNAL_NAMESPACE_HEADER_EXIT
// The same global alias as Imath's half.h declares.
using half = IMATH_INTERNAL_NAMESPACE::half;

namespace LUMERIX::utils {

class TextureBase;
template <typename T>
class Texture;

} // namespace LUMERIX::utils
