// The libFuzzer entry point of one harness; LX_FUZZ_FUNCTION names its body
// (one program per harness, so each has its own corpus and coverage). The
// body is declared here rather than taken from its header, so that one entry
// serves the harness libraries of the material files and of the engine alike.

#include <cstddef>
#include <cstdint>

#ifndef LX_FUZZ_FUNCTION
#error "LX_FUZZ_FUNCTION must name the harness body"
#endif

namespace lxfuzz {
int LX_FUZZ_FUNCTION(const std::uint8_t* data, std::size_t size);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return lxfuzz::LX_FUZZ_FUNCTION(data, size);
}
