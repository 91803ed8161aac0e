#pragma once
// The base of every importance sampler. It has no state of its own and
// implements none of the interface's slots; it marks a sampler as one of this
// library's.

#include <LUMERIX/decode/DecoderInterfaces.h>

namespace LUMERIX::decode {

class CPUSampler : public wvf::decoding::v1_5::detail::SamplerInterface {
public:
    CPUSampler() = default;
    ~CPUSampler() override;
    CPUSampler(const CPUSampler&) = delete;
    CPUSampler& operator=(const CPUSampler&) = delete;
};

} // namespace LUMERIX::decode
