// The libFuzzer entry point of one harness; LX_FUZZ_FUNCTION names its body
// (one program per harness, so each has its own corpus and coverage).

#include "FuzzTargets.h"

#ifndef LX_FUZZ_FUNCTION
#error "LX_FUZZ_FUNCTION must name the harness body"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return lxfuzz::LX_FUZZ_FUNCTION(data, size);
}
