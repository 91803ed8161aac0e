/*
 * Renders a layered material as side-by-side stripes along u, each drawn by the decoder of one
 * operand. Initialisation follows the operands' look-ups to their target representations, creates
 * a decoder for each and averages the decoders' sizes into the size of the whole. Evaluation turns
 * u into a stripe number and hands the call on to that stripe's decoder. A per-thread stack of
 * nodes, shared by nested initialisations, breaks reference cycles.
 */
#include <LUMERIX/decode/LayeredCPU.h>

#include <LUMERIX/decode/DecoderRegistry.h>

#include <Wvf/WvfRepresentationNodes.h>
#include <base/Logging.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace LUMERIX::decode {

using base::logging::SeverityLevel;

namespace {
// The layered nodes whose operands this thread is creating decoders for.
thread_local std::vector<wvf::WvfRepresentationNode*> t_initialising;
} // namespace

LayeredCPU::LayeredCPU() = default;
LayeredCPU::~LayeredCPU() = default;

void LayeredCPU::eval(float* rgb, float* alpha, const float lightDirection[3], const float viewDirection[3],
                      const float uv[2])
{
    const std::size_t n = decoders.size();
    // Testing the first entry is enough: a finished initialisation leaves either every decoder set
    // or every one null.
    if (n == 0 || !decoders.front()) {
        // Not initialised: black and opaque rather than a crash.
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        if (alpha)
            *alpha = 1.0f;
        return;
    }
    // The stripes repeat with period 1 in u and are mirrored at 0 by fabs. With n = 3 and u = 1.5
    // this gives floor(4.5) = 4, and 4 mod 3 picks decoder 1.
    const double stripe = std::floor(static_cast<double>(std::fabs(uv[0])) * static_cast<double>(n));
    // fmod keeps huge or non-finite coordinates from overflowing the index.
    double k = std::fmod(stripe, static_cast<double>(n));
    // Written as a negated comparison so that NaN, which fmod returns for an infinite stripe, also
    // ends up at 0.
    if (!(k >= 0.0))
        k = 0.0;
    std::size_t index = static_cast<std::size_t>(k);
    if (index > n - 1)
        index = n - 1;
    // The decoder gets uv unchanged, so a layer is cut by its stripe and not squeezed into it.
    decoders[index]->eval(rgb, alpha, lightDirection, viewDirection, uv);
}

bool LayeredCPU::initFromWvf(wvf::WvfRepresentationNode* node, const std::string& colorSpace, int origin)
{
    // A null node fails this cast too, so node can be dereferenced from here on.
    if (!dynamic_cast<wvf::WvfLayeredNode*>(node)) {
        BASE_LOG(*logger, SeverityLevel::error)
            << "Corrupt Wvf structure: expected TypeKey " << wvf::WvfLayeredNode::staticTypeKey() << " not found";
        return false;
    }
    BASE_LOG(*logger, SeverityLevel::info)
        << "Load data for WvfRepresention " << node->name() << " (" << node->representationClass().name() << L")";
    if (!CPUDecoder::initFromWvf(node, colorSpace, origin))
        return false;

    wvf::WvfRepresentationEnumerationNode* operands = node->operands();
    const int n = operands ? operands->childCount() : 0;
    // Drops the decoders of an earlier initialisation, so a failure further down cannot leave old
    // layers or sizes behind.
    decoders.assign(static_cast<std::size_t>(n), nullptr);
    widthPixels = heightPixels = 0;
    widthMM = heightMM = 0.0f;
    if (n == 0) {
        // Nothing to show and nothing to average the sizes over.
        BASE_LOG(*logger, SeverityLevel::error) << "Corrupt Wvf structure: layered representation " << node->name()
                                                << " has no operands";
        return false;
    }

    t_initialising.push_back(node);
    // Pops the node on each way out of the loop, exceptions included. It is declared right after
    // the push so that the two stay paired.
    struct Leave {
        ~Leave() { t_initialising.pop_back(); }
    } leave;
    std::int64_t sumPixels[2] = {0, 0};
    double sumMM[2] = {0.0, 0.0};
    for (int j = 0; j < n; ++j) {
        wvf::WvfBaseNode* child = operands->getChild(std::to_string(j));
        auto* lookup = dynamic_cast<wvf::WvfRepresentationLookupNode*>(child);
        std::unique_ptr<CPUDecoderInterface> decoder;
        if (lookup) {
            wvf::WvfRepresentationNode* target = lookup->resolve();
            // A look-up that leads back to a layered node being initialised
            // would recurse without end; such a layer has no decoder.
            if (target && std::find(t_initialising.begin(), t_initialising.end(), target) == t_initialising.end())
                decoder.reset(createCPUDecoder(target, colorSpace, origin));
        }
        if (!decoder) {
            if (lookup) {
                BASE_LOG(*logger, SeverityLevel::error)
                    << "Corrupt Wvf structure: decoder for referenced representation "
                    << lookup->readReferenceOr("LookupDestination", false, std::string()) << " could not be created";
            } else {
                BASE_LOG(*logger, SeverityLevel::error)
                    << "Corrupt Wvf structure: operand " << j << " of layered representation " << node->name()
                    << " is not a representation lookup";
            }
            // One unusable operand fails the whole material. The vector keeps its length but holds
            // only nulls, which eval answers with opaque black.
            for (auto& d : decoders)
                d.reset();
            return false;
        }
        const float w = decoder->getWidthMM();
        const float h = decoder->getHeightMM();
        sumMM[0] += w;
        sumMM[1] += h;
        if (w > 0.0f)
            sumPixels[0] += decoder->getWidthPixels();
        if (h > 0.0f)
            sumPixels[1] += decoder->getHeightPixels();
        decoders[static_cast<std::size_t>(j)] = std::shared_ptr<CPUDecoderInterface>(decoder.release());
    }
    // Integer division drops the remainder: widths of 100 and 201 pixels average to 150. The sums
    // are 64 bits wide so that many large layers cannot overflow them.
    widthPixels = sumPixels[0] / n;
    heightPixels = sumPixels[1] / n;
    widthMM = static_cast<float>(sumMM[0] / n);
    heightMM = static_cast<float>(sumMM[1] / n);
    return true;
}

void registerLayeredCPU(CPUDecoderRegistry& registry)
{
    registry.registerCreator(layeredRegistryKey(), &createDecoder<CPUDecoderInterface, LayeredCPU>);
}

} // namespace LUMERIX::decode
