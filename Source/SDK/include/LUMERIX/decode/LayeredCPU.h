#pragma once
// The CPU decoder of layered representations, registered under "Layered": a
// layered node's operands refer to other representations of the material;
// each gets its own CPU decoder, and the u axis of every material repeat is
// cut into as many equal stripes, stripe k showing operand k.

#include <LUMERIX/decode/CPUDecoding.h>

#include <memory>
#include <vector>

namespace LUMERIX::decode {

class LayeredCPU : public CPUDecoder {
public:
    LayeredCPU();
    ~LayeredCPU() override;

    // Hands the call unchanged to decoder floor(|u| n) mod n of the n
    // operands (the coordinate is not rescaled).
    void eval(float* rgb, float* alpha, const float lightDirection[3], const float viewDirection[3],
              const float uv[2]) override;
    // Creates a CPU decoder per operand (same colour space and origin); the
    // sizes become the operands' means (pixel sizes count only operands with
    // a positive millimetre size, but divide by n all the same). False, with
    // a "Corrupt Wvf structure: ..." error logged, for a node that is not
    // layered, one without operands, an operand that is not a representation
    // look-up or does not resolve, or one whose decoder cannot be created.
    bool initFromWvf(wvf::WvfRepresentationNode* node, const std::string& targetColorSpace,
                     int textureOrigin) override;

    // One per operand, in operand order.
    std::vector<std::shared_ptr<CPUDecoderInterface>> decoders;
};

class CPUDecoderRegistry;
// Enters the decoder into the registry under layeredRegistryKey().
void registerLayeredCPU(CPUDecoderRegistry& registry);

} // namespace LUMERIX::decode
