#pragma once
// Tables kept beside representations: importance samplers, hemisphere look-up
// tables, spectral specifications, sparse matrices and channels, spectrum arrays.

#include <Wvf/WvfBaseNode.h>

namespace wvf {

class WvfAbstractSamplerNode : public WvfRegularNode { WVF_ABSTRACT_NODE() };
class WvfFactorizedSamplerNode : public WvfAbstractSamplerNode { WVF_NODE_TYPE("FactorizedSampler") };
class WvfWardSamplerNode : public WvfAbstractSamplerNode { WVF_NODE_TYPE("WardSampler") };
// Per-texel GGX sampling parameters (dataset "ndsaf").
class WvfGGXSamplerNode : public WvfAbstractSamplerNode { WVF_NODE_TYPE("GGXSampler") };

class WvfHemisphereLUTNode : public WvfRegularNode { WVF_NODE_TYPE("HemisphereLUT") };
class WvfSpectralSpecNode : public WvfRegularNode { WVF_NODE_TYPE("SpectralSpec") };
class WvfSparseMatrixNode : public WvfRegularNode { WVF_NODE_TYPE("SparseMatrix") };
class WvfSparseChannelNode : public WvfRegularNode { WVF_NODE_TYPE("SparseChannel") };
class WvfSpectrumArrayNode : public WvfRegularNode { WVF_NODE_TYPE("SpectrumArray") };

} // namespace wvf
