#pragma once
// Reading a dataset kept as one compressed chunk straight from that chunk.
// HDF5's own read of such a dataset inflates into a buffer it grows by
// doubling from the compressed size, unshuffles into a second buffer and
// copies the result into the caller's; the preview levels and textures of a
// material file are stored that way, and that copying costs about as much as
// the inflating. Here the chunk is inflated once, into the caller's buffer or
// into one scratch buffer that is unshuffled into it.

#include <hdf5.h>

namespace wvf::hdf {

// Reads the whole dataset into `buffer` as `memType` when its stored type is
// `memType` itself and it is one chunk covering its whole extent, filtered by
// deflate alone or by shuffle and then deflate, and that chunk inflates to
// exactly the dataset's size. False in every other case, also for a chunk
// that does not inflate as it should: the caller then reads the dataset with
// H5Dread, which reads it, or fails, as it always did. `properties` is the
// dataset's creation property list.
bool readWholeDeflatedChunk(hid_t dataset, hid_t storedType, hid_t properties, hid_t memType, void* buffer);

} // namespace wvf::hdf
