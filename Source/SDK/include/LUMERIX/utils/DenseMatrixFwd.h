#pragma once
// DenseMatrix (SpectralEstimation.h) declared for headers that only name the
// type, in declarations, references and pointers: Eigen's Core is some 80,000
// lines after preprocessing. It is the same type as the full alias (Eigen's
// Dynamic is -1, RowMajor 1, and the maximum sizes default to the sizes); a
// unit that sees both aliases would not compile if they differed.

namespace Eigen {
template <typename Scalar, int Rows, int Cols, int Options, int MaxRows, int MaxCols>
class Matrix;
}

namespace LUMERIX::utils {

using DenseMatrix = Eigen::Matrix<double, -1, -1, 1, -1, -1>;

} // namespace LUMERIX::utils
