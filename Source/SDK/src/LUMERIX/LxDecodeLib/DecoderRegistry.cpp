/*
 * Finds and creates the decoder that fits a representation node or item. Creator functions sit
 * under string keys in three process-wide registries, for CPU decoders, texture decoders and
 * samplers, which are filled once during start-up and only read afterwards. The create functions
 * look a creator up, initialise the new object and pass its ownership to the caller, or return
 * null when a check, the lookup or the initialisation fails. A texture decoder made from a node
 * also needs the CPU decoder of that node, whose data it tries to reuse. The overloads without a
 * registry argument work on the process-wide registries.
 */
#include <LUMERIX/decode/DecoderRegistry.h>

#include <LUMERIX/decode/CarPaintCPU.h>
#include <LUMERIX/decode/CarPaintTextures.h>
#include <LUMERIX/decode/Cpa2CPU.h>
#include <LUMERIX/decode/Cpa2Textures.h>
#include <LUMERIX/decode/DfmfCPU.h>
#include <LUMERIX/decode/DfmfTextures.h>
#include <LUMERIX/decode/ImportanceSamplers.h>
#include <LUMERIX/decode/LayeredCPU.h>
#include <LUMERIX/decode/SvbrdfCPU.h>
#include <LUMERIX/decode/SvbrdfTextures.h>

#include <LUMERIX/utils/core/StringUtils.h>
#include <Wvf/WvfAuxiliaryNodes.h>
#include <Wvf/WvfNodeRegistry.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/resource/WvfItem.h>

#include <memory>
#include <stdexcept>

namespace LUMERIX::decode {

// emplace leaves an existing entry untouched, so the first creator of a key stays and false
// reports the duplicate.
template <class Interface>
bool DecoderRegistry<Interface>::add(const std::string& key, Creator creator)
{
    return m_creators.emplace(key, creator).second;
}

// The strict form of add: a second creator under the same key throws instead of being dropped
// silently.
template <class Interface>
void DecoderRegistry<Interface>::registerCreator(const std::string& key, Creator creator)
{
    if (!add(key, creator))
        throw std::invalid_argument("name already registered");
}

// The member templates are defined in this source file, so other translation units can link only
// against the interfaces instantiated here. A registry for a further interface needs its own line.
template class DecoderRegistry<CPUDecoderInterface>;
template class DecoderRegistry<TextureDecoderInterface>;
template class DecoderRegistry<SamplerInterface>;

// ---- Keys ---------------------------------------------------------------------

const std::string& dfmfRegistryKey()
{
    // This is the type key of the node, the one createForNode tries second, not the name of a
    // representation class.
    return wvf::WvfDfmfNode::staticTypeKey();
}

const std::string& dpvfRegistryKey()
{
    return wvf::WvfDpvfNode::staticTypeKey();
}

namespace {
// The name of a representation class, as the registries key it.
std::string classKey(const wvf::ERepresentationClass& value)
{
    return utils::toNarrowString(value.name(), utils::StringEncoding::Utf8);
}
} // namespace

// The string is built on the first call and then kept, so the returned reference stays valid after
// the call. Being local to the function, it is also ready when another static initialiser asks for
// it before main.
const std::string& carPaintRegistryKey()
{
    static const std::string key = classKey(wvf::ERepresentationClass::fromIndex(1));
    return key;
}

// Class index 0 is one of the two that isReadFromItems accepts; the two places must name the same
// index.
const std::string& svbrdfRegistryKey()
{
    static const std::string key = classKey(wvf::ERepresentationClass::fromIndex(0));
    return key;
}

const std::string& layeredRegistryKey()
{
    static const std::string key = classKey(wvf::ERepresentationClass::fromIndex(4));
    return key;
}

// Class index 2 is the other one accepted by isReadFromItems, so a change here must be made there
// too.
const std::string& carPaint2RegistryKey()
{
    static const std::string key = classKey(wvf::ERepresentationClass::fromIndex(2));
    return key;
}

const std::string& factorizedSamplerRegistryKey()
{
    return wvf::WvfFactorizedSamplerNode::staticTypeKey();
}

const std::string& wardSamplerRegistryKey()
{
    return wvf::WvfWardSamplerNode::staticTypeKey();
}

// Unlike the two sampler keys above, this one is made from a plain name and not taken from a node
// class.
const std::string& ggxSamplerTypeKey()
{
    static const std::string key = wvf::detail::simpleTypeKey("GGXSampler");
    return key;
}

// ---- The process-wide registries ---------------------------------------------
//
// Each family's registrar is called from the builder of its registry, in the
// order of the keys above (CPU: DFMF, DPVF, car paint, SVBRDF, layered, car
// paint 2; texture: the same without layered; samplers: factorised, Ward,
// GGX). A family is registered here once its decoder classes exist; until
// then its key finds nothing and creation answers null.

const CPUDecoderRegistry& CPUDecoderRegistry::instance()
{
    // The lambda fills a local object, so the shared registry can be const from the start. The
    // language runs this initialiser once even when several threads arrive together, and a
    // duplicate key makes it throw before any registry is published.
    static const CPUDecoderRegistry registry = [] {
        CPUDecoderRegistry r;
        registerCarPaintCPU(r);
        registerDfmfCPU(r);
        registerDpvfCPU(r);
        registerSvbrdfCPU(r);
        registerLayeredCPU(r);
        registerCpa2CPU(r);
        return r;
    }();
    return registry;
}

const TextureDecoderRegistry& TextureDecoderRegistry::instance()
{
    static const TextureDecoderRegistry registry = [] {
        TextureDecoderRegistry r;
        registerCarPaintTextures(r);
        registerDfmfTextures(r);
        registerDpvfTextures(r);
        // SVBRDF has no registrar call of its own here; its creator is entered directly under the
        // class key.
        r.registerCreator(svbrdfRegistryKey(), &createDecoder<TextureDecoderInterface, SvbrdfTextures>);
        registerCpa2Textures(r);
        return r;
    }();
    return registry;
}

const SamplerRegistry& SamplerRegistry::instance()
{
    static const SamplerRegistry registry = [] {
        SamplerRegistry r;
        registerSamplers(r);
        return r;
    }();
    return registry;
}

namespace {
// Fills the registries before main, after the node types (decoders look nodes
// up by their type keys); a repeated key ends the program here.
const bool kRegistriesAtStartup = (wvf::NodeRegistry::instance(), CPUDecoderRegistry::instance(),
                                   TextureDecoderRegistry::instance(), SamplerRegistry::instance(), true);
} // namespace

// ---- Creation -----------------------------------------------------------------

namespace {

// The registry entry of a node: by the name of its representation class,
// else by its node type key.
template <class Interface>
std::unique_ptr<Interface> createForNode(const DecoderRegistry<Interface>& registry, wvf::WvfRepresentationNode& node)
{
    // The unique_ptr owns the new decoder from here on, so each early return in the callers
    // deletes it.
    std::unique_ptr<Interface> made(wvf::createByKey(registry.creators(), classKey(node.representationClass())));
    // Families registered under a node type key, such as DFMF and DPVF, are found by this second
    // lookup. The result stays null when neither key has a creator.
    if (!made)
        made.reset(wvf::createByKey(registry.creators(), node.typeKey()));
    return made;
}

// Both node-based create functions ask this before any lookup, so a node of an unsupported version
// never reaches a decoder.
bool isSupported(wvf::WvfRepresentationNode& node)
{
    return node.effectiveVersion().isSupported();
}

// Items are read only for the SVBRDF and car paint 2 classes.
bool isReadFromItems(const wvf::ERepresentationClass& value)
{
    return value == wvf::ERepresentationClass::fromIndex(0) || value == wvf::ERepresentationClass::fromIndex(2);
}

} // namespace

// Null comes back for a missing node, an unsupported version, a key without creator or a failed
// initialisation. Otherwise the caller owns the decoder.
CPUDecoderInterface* createCPUDecoder(const CPUDecoderRegistry& registry, wvf::WvfRepresentationNode* node,
                                      const std::string& targetColorSpace, int textureOrigin)
{
    if (!node || !isSupported(*node))
        return nullptr;
    std::unique_ptr<CPUDecoderInterface> decoder = createForNode(registry, *node);
    if (!decoder || !decoder->initFromWvf(node, targetColorSpace, textureOrigin))
        return nullptr;
    return decoder.release();
}

// The source decoder is required even though the data may be read from the node again, because it
// supplies the colour space and texture origin for that second way.
TextureDecoderInterface* createTextureDecoder(const TextureDecoderRegistry& registry,
                                              wvf::WvfRepresentationNode* node, CPUDecoderInterface* source,
                                              int targetSystem)
{
    if (!node || !isSupported(*node) || !source)
        return nullptr;
    std::unique_ptr<TextureDecoderInterface> decoder = createForNode(registry, *node);
    if (!decoder)
        return nullptr;
    // Reusing the data of the CPU decoder is tried first. If that is refused, the same object is
    // initialised again from the node, so initFromWvf must cope with state left by the first
    // attempt. An exception from either attempt is not turned into null but passes to the caller.
    if (decoder->initFromCPUDecoder(node, source, targetSystem))
        return decoder.release();
    // The texture decoder gets the colour space and origin of the CPU decoder
    // it is made for.
    const int origin = source->getTextureOrigin();
    const std::string colorSpace = source->getTargetColorSpaceString();
    if (!decoder->initFromWvf(node, colorSpace, origin, targetSystem))
        return nullptr;
    return decoder.release();
}

// An item has no node type key, so the class name is the only key tried. The class test comes
// first, which means that a class with a registered creator is still refused unless
// isReadFromItems lists it.
CPUDecoderInterface* createCPUDecoderFromItem(const CPUDecoderRegistry& registry,
                                              const wvf::resource::WvfRepresentationItem* item,
                                              const std::string& targetColorSpace, int textureOrigin)
{
    if (!item || !isReadFromItems(item->representationClass))
        return nullptr;
    std::unique_ptr<CPUDecoderInterface> decoder(
        wvf::createByKey(registry.creators(), classKey(item->representationClass)));
    if (!decoder || !decoder->initFromRepresentationItem(item, targetColorSpace, textureOrigin))
        return nullptr;
    return decoder.release();
}

// No CPU decoder is involved here, so the caller gives the colour space and texture origin itself.
TextureDecoderInterface* createTextureDecoderFromItem(const TextureDecoderRegistry& registry,
                                                      const wvf::resource::WvfRepresentationItem* item,
                                                      const std::string& targetColorSpace, int textureOrigin,
                                                      int targetSystem)
{
    if (!item || !isReadFromItems(item->representationClass))
        return nullptr;
    std::unique_ptr<TextureDecoderInterface> decoder(
        wvf::createByKey(registry.creators(), classKey(item->representationClass)));
    if (!decoder || !decoder->initFromRepresentationItem(item, targetColorSpace, textureOrigin, targetSystem))
        return nullptr;
    return decoder.release();
}

// Returns the decoder without initialising it, or null if the class has no creator. The caller
// owns it and must call one of its init methods before use.
TextureDecoderInterface* newTextureDecoder(const TextureDecoderRegistry& registry,
                                           const wvf::ERepresentationClass& representationClass)
{
    return wvf::createByKey(registry.creators(), classKey(representationClass));
}

// Calling instance() builds the registry if it does not exist yet, so this form also works during
// static initialisation.
CPUDecoderInterface* createCPUDecoder(wvf::WvfRepresentationNode* node, const std::string& targetColorSpace,
                                      int textureOrigin)
{
    return createCPUDecoder(CPUDecoderRegistry::instance(), node, targetColorSpace, textureOrigin);
}

TextureDecoderInterface* createTextureDecoder(wvf::WvfRepresentationNode* node, CPUDecoderInterface* source,
                                              int targetSystem)
{
    return createTextureDecoder(TextureDecoderRegistry::instance(), node, source, targetSystem);
}

CPUDecoderInterface* createCPUDecoderFromItem(const wvf::resource::WvfRepresentationItem* item,
                                              const std::string& targetColorSpace, int textureOrigin)
{
    return createCPUDecoderFromItem(CPUDecoderRegistry::instance(), item, targetColorSpace, textureOrigin);
}

TextureDecoderInterface* createTextureDecoderFromItem(const wvf::resource::WvfRepresentationItem* item,
                                                      const std::string& targetColorSpace, int textureOrigin,
                                                      int targetSystem)
{
    return createTextureDecoderFromItem(TextureDecoderRegistry::instance(), item, targetColorSpace, textureOrigin,
                                        targetSystem);
}

TextureDecoderInterface* newTextureDecoder(const wvf::ERepresentationClass& representationClass)
{
    return newTextureDecoder(TextureDecoderRegistry::instance(), representationClass);
}

} // namespace LUMERIX::decode
