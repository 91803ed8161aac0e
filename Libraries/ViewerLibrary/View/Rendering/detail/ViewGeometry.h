#pragma once
// Small conversions the scene views share between the engine's vectors and
// QGLViewer's.

#include <LUMERIX/utils/ColorMatrix.h>

#include <base/Matrix.h>
#include <base/Vector.h>

#include <QGLViewer/vec.h>

namespace Libraries::ViewerLibrary::View::Rendering::detail {

// M · v with v a column vector.
inline base::Vector3f times(const base::Matrix33f& m, const base::Vector3f& v)
{
    base::Vector3f r;
    for (int i = 0; i < 3; ++i)
        r[i] = m(i, 0) * v[0] + m(i, 1) * v[1] + m(i, 2) * v[2];
    return r;
}

// A · B.
inline base::Matrix33f times(const base::Matrix33f& a, const base::Matrix33f& b)
{
    base::Matrix33f r;
    LUMERIX::utils::multiply3x3(r, a, b);
    return r;
}

inline qglviewer::Vec toVec(const base::Vector3f& v)
{
    return qglviewer::Vec(v[0], v[1], v[2]);
}

} // namespace Libraries::ViewerLibrary::View::Rendering::detail
