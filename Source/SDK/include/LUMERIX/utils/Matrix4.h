#pragma once
// The 4 x 4 product and the 3-vector normalisation of the rendering engine's
// matrix conventions: matrices stored row after row and applied to column
// vectors, so that a model-view-projection matrix is projection x view x model.

#include <base/Matrix.h>
#include <base/Vector.h>

namespace LUMERIX::utils {

// result = a x b (single precision, each element summed from 0 over k = 0..3
// in order). `result` must not be one of the operands. Returns `result`.
base::Matrix44f& multiplyMatrix4(base::Matrix44f& result, const base::Matrix44f& a, const base::Matrix44f& b) noexcept;

// v x (1 / |v|) in single precision; a vector of length exactly 0 comes back
// unchanged.
base::Vector3f normalized(const base::Vector3f& v) noexcept;

} // namespace LUMERIX::utils
