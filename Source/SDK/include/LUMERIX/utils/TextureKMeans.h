#pragma once
// k-means clustering of the texels of a two-dimensional texture, each texel's
// channels taken as a point in C-dimensional space.
//
// Several runs from random starts are made and the best (lowest score) is
// kept; the score is the mean over the clusters of the mean distance between
// a cluster's texels and its centre. Textures much larger than the sample
// budget are clustered on a random subset of texels and labelled at full
// resolution afterwards.
//
// Randomness: one std::mt19937 per call of textureKMeans / kMeansRestarts,
// seeded with 5489; subsampling and all runs draw from it in turn, and only
// outside the parallel loops. The assignment step runs in parallel over rows
// without locks (within the calling thread's ThreadBudget); the result does
// not depend on the number of threads.

#include <random>
#include <vector>

namespace LUMERIX::utils {

template <typename T>
class Texture;
class ProgressListener;

// Euclidean distance of two points of `channels` values.
double euclideanDistance(const double* a, const double* b, int channels) noexcept;

// Clusters a texture of depth 1 into at most K clusters. `labels` becomes a
// width x height x 1 x 1 texture holding each texel's cluster; `centres`
// holds K' <= K centres of C values each (clusters left empty are dropped),
// ordered by decreasing member count. Returns the best score.
// Callers pass K >= 1 and maxIterations >= 1. A texture of depth above 1
// raises std::runtime_error "kmeans does not support 3D textures yet"
// (nothing written). Progress goes to `listener` (may be null), which is asked
// before every iteration and once per row of the full-resolution labelling
// whether to stop; a cancel raises std::runtime_error "kmeans canceled" and
// leaves labels and centres partly written, as a failure would.
float textureKMeans(const Texture<float>& texture, Texture<int>& labels, std::vector<float>& centres, int K,
                    int maxIterations, int runs, int sampleBudget, ProgressListener* listener);

// The same on a double texture with double centres.
double kMeansRestarts(const Texture<double>& texture, Texture<int>& labels, std::vector<double>& centres, int K,
                      int maxIterations, int runs, int sampleBudget, ProgressListener* listener);

// One k-means run from centres drawn at random texels of `texture`.
double kMeansOnce(const Texture<double>& texture, Texture<int>& labels, std::vector<double>& centres, int K,
                  int maxIterations, std::mt19937& generator, ProgressListener* listener);

} // namespace LUMERIX::utils
