#pragma once
// The GL upload and read-back formats that go with an element type and a
// channel count. Values are GLenum (unsigned int) so GL headers stay out.

#include <LUMERIX/utils/TextureFwd.h>

namespace LUMERIX::mview {

struct GLFormat {
    unsigned int internalFormat = 0;
    unsigned int pixelFormat = 0;
    unsigned int pixelType = 0;
};

// Specialised for unsigned char, half and float. `get` raises the SDK error
// "Texture format not supported" for a channel count outside the table
// (unsigned char: 1, 3, 4; half and float: 1 to 4).
template <typename T>
struct GLFormatTraits;

template <>
struct GLFormatTraits<unsigned char> {
    static GLFormat get(int channels);
};
template <>
struct GLFormatTraits<half> {
    static GLFormat get(int channels);
};
template <>
struct GLFormatTraits<float> {
    static GLFormat get(int channels);
};

} // namespace LUMERIX::mview
