#pragma once
// Name-to-factory registries of decoders and samplers, and the creation of
// initialised decoders for representation nodes and items.
//
// A registry maps a key (ordered by plain byte comparison) to a creator that
// returns a new, constructed but uninitialised object of the registry's
// interface. The process-wide registries are filled before main, in the order
// CPU, texture, sampler, after the node type registry, and are only read
// afterwards, from any thread, without a lock.
//
// Keys: the representation class names "CarPaint", "CarPaint2", "Layered" and
// "SVBRDF"; the factorised BTF families by node type key ("com.orvex.Dfmf",
// "com.orvex.Dpvf"), since both share the class "FactorizedBTF"; the samplers
// by node type key. There is no texture decoder for layered representations.
//
// Ownership: the caller owns every decoder returned here and deletes it
// through the interface. Creation answers null for every failure (no key, an
// unsupported representation version, a failed initialisation) and logs
// nothing itself; an exception thrown by a decoder's constructor or
// initialisation reaches the caller, the decoder freed.

#include <LUMERIX/decode/DecoderInterfaces.h>

#include <Wvf/WvfEnums.h>

#include <map>
#include <string>

namespace LUMERIX::decode {

using wvf::decoding::v1_5::detail::CPUDecoderInterface;
using wvf::decoding::v1_5::detail::SamplerInterface;
using wvf::decoding::v1_5::detail::TextureDecoderInterface;

// One registry of creators of Interface objects.
template <class Interface>
class DecoderRegistry {
public:
    using Creator = Interface* (*)();
    using CreatorMap = std::map<std::string, Creator>;

    // Inserts (key, creator); false, keeping the first creator, when the key
    // is present.
    bool add(const std::string& key, Creator creator);
    // Inserts (key, creator); a present key raises std::invalid_argument
    // "name already registered" and keeps the first creator.
    void registerCreator(const std::string& key, Creator creator);

    const CreatorMap& creators() const noexcept { return m_creators; }

private:
    CreatorMap m_creators;
};

extern template class DecoderRegistry<CPUDecoderInterface>;
extern template class DecoderRegistry<TextureDecoderInterface>;
extern template class DecoderRegistry<SamplerInterface>;

class CPUDecoderRegistry : public DecoderRegistry<CPUDecoderInterface> {
public:
    // The process-wide registry, complete before main.
    static const CPUDecoderRegistry& instance();
};
class TextureDecoderRegistry : public DecoderRegistry<TextureDecoderInterface> {
public:
    static const TextureDecoderRegistry& instance();
};
class SamplerRegistry : public DecoderRegistry<SamplerInterface> {
public:
    static const SamplerRegistry& instance();
};

// The creator of decoder class T.
template <class Interface, class T>
Interface* createDecoder()
{
    return new T();
}

// The keys each family registers its CPU and texture decoders under (built
// on first use, so registration does not depend on the order of start-up
// initialisers).
const std::string& dfmfRegistryKey();        // "com.orvex.Dfmf"
const std::string& dpvfRegistryKey();        // "com.orvex.Dpvf"
const std::string& carPaintRegistryKey();    // "CarPaint"
const std::string& svbrdfRegistryKey();      // "SVBRDF"
const std::string& layeredRegistryKey();     // "Layered"
const std::string& carPaint2RegistryKey();   // "CarPaint2"
// Sampler keys.
const std::string& factorizedSamplerRegistryKey();   // "com.orvex.FactorizedSampler"
const std::string& wardSamplerRegistryKey();         // "com.orvex.WardSampler"
const std::string& ggxSamplerTypeKey();              // "com.orvex.GGXSampler"

// ---- Creation ---------------------------------------------------------------
//
// Node-based creation finds a representation by the name of its class, else
// (only when that finds nothing) by its node type key, and refuses nodes whose
// effective version is not supported before anything is constructed.

// A CPU decoder initialised from the node (initFromWvf); null on failure.
CPUDecoderInterface* createCPUDecoder(wvf::WvfRepresentationNode* node, const std::string& targetColorSpace,
                                      int textureOrigin);
// A texture decoder for the node, initialised from the source CPU decoder's
// data (initFromCPUDecoder) or else from the node with the source's colour
// space and texture origin (initFromWvf); null on failure or a null source.
TextureDecoderInterface* createTextureDecoder(wvf::WvfRepresentationNode* node, CPUDecoderInterface* source,
                                              int targetSystem);
// A CPU decoder initialised from an item; only SVBRDF and CarPaint2 items are
// read from items, every other class gives null.
CPUDecoderInterface* createCPUDecoderFromItem(const wvf::resource::WvfRepresentationItem* item,
                                              const std::string& targetColorSpace, int textureOrigin);
TextureDecoderInterface* createTextureDecoderFromItem(const wvf::resource::WvfRepresentationItem* item,
                                                      const std::string& targetColorSpace, int textureOrigin,
                                                      int targetSystem);
// An uninitialised texture decoder for a representation class; null when
// none is registered under its name (and for none).
TextureDecoderInterface* newTextureDecoder(const wvf::ERepresentationClass& representationClass);

// The same against a given registry instead of the process-wide one.
CPUDecoderInterface* createCPUDecoder(const CPUDecoderRegistry& registry, wvf::WvfRepresentationNode* node,
                                      const std::string& targetColorSpace, int textureOrigin);
TextureDecoderInterface* createTextureDecoder(const TextureDecoderRegistry& registry,
                                              wvf::WvfRepresentationNode* node, CPUDecoderInterface* source,
                                              int targetSystem);
CPUDecoderInterface* createCPUDecoderFromItem(const CPUDecoderRegistry& registry,
                                              const wvf::resource::WvfRepresentationItem* item,
                                              const std::string& targetColorSpace, int textureOrigin);
TextureDecoderInterface* createTextureDecoderFromItem(const TextureDecoderRegistry& registry,
                                                      const wvf::resource::WvfRepresentationItem* item,
                                                      const std::string& targetColorSpace, int textureOrigin,
                                                      int targetSystem);
TextureDecoderInterface* newTextureDecoder(const TextureDecoderRegistry& registry,
                                           const wvf::ERepresentationClass& representationClass);

} // namespace LUMERIX::decode
