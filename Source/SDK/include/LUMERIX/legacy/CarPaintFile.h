#pragma once
// The legacy car paint file: the magic "CPAC", the byte count of the chunks,
// then tagged chunks (HEAD, META, BRDF, SMPL, SYNT, PTCH, LIPL, EDIT; other
// tags are skipped) read into a first-generation car paint record.

#include <iosfwd>

namespace LUMERIX::carpaint {
struct CarPaintData;
}

namespace LUMERIX::utils {
class ProgressListener;
}

namespace LUMERIX::legacy::common {

class CarPaintFile {
public:
    // Flags bit 0: the flake chunks SYNT, PTCH and LIPL are skipped and the
    // paint gets no flakes.
    static constexpr unsigned kNoFlakes = 1u;

    // Reads the stream (positioned at the magic) into `data`: the BRDF and
    // colour table, the flake BTF, the XML text and the edit values. Raises
    // "No carpaint file", "Chunk size %i exceeds leftover size %i" (also for
    // a byte count beyond the stream's end, so a cut file never reads as
    // complete), "Header chunk has wrong size: %i (%i expected)", "META chunk
    // before HEAD chunk", "PTCH chunk before HEAD chunk", "Unsupported version
    // of EDIT chunk", "EDIT chunk broken" and the chunk readers' errors.
    // The progress listener (may be null) follows the bytes read.
    static void read(std::istream& in, carpaint::CarPaintData& data, unsigned flags,
                     utils::ProgressListener* progress);
};

} // namespace LUMERIX::legacy::common
