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

// What readWholeDeflatedChunk made of a dataset.
enum class WholeChunk {
    Read,     // the whole dataset is in the buffer
    Other,    // not such a dataset, or a damaged chunk or one that inflates to more: H5Dread reads it or fails
    Refused,  // a chunk whose stream ends before the dataset's size: HDF5 1.10 would copy the
              // dataset's size out of the shorter buffer it inflated, so it is not read at all
};

// Reads the whole dataset into `buffer` as `memType` when its stored type is
// `memType` itself, a number (a variable-length value or a reference keeps
// something else in the file than in memory), and it is one chunk covering
// its whole extent, filtered by deflate alone or by shuffle and then deflate,
// and that chunk inflates to exactly the dataset's size. `properties` is the
// dataset's creation property list. The buffer holds the whole dataset as
// `memType`, as for H5Dread of H5S_ALL; on any answer but Read its contents
// are undefined.
WholeChunk readWholeDeflatedChunk(hid_t dataset, hid_t storedType, hid_t properties, hid_t memType, void* buffer);

} // namespace wvf::hdf
