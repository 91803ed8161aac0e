#pragma once
// A look at the attribute sizes an EXR file declares, before OpenEXR reads
// its header: the library allocates what an attribute declares before it
// reads the value, so a damaged size field of a few bytes' file asks for
// gigabytes. Private to the EXR reader.

#include <istream>
#include <string>

namespace LUMERIX::utils {

// Walks the attributes of every header of the file (one, or several in a
// multi-part file) and throws std::runtime_error "Invalid EXR attribute size
// <n> of '<name>' in <path>" when one declares a negative size or more bytes
// than the file holds after it (names, channel lists, text lists, preview images and the
// fixed-size types are followed as OpenEXR reads them, whatever size the
// header gives, so both walks stay in step). Anything else (not an EXR file, a header cut
// short) is left for OpenEXR to report. The stream is back at its start
// afterwards.
void checkExrAttributeSizes(std::istream& in, const std::string& path);

} // namespace LUMERIX::utils
