// The seed corpora: small valid inputs of every harness, written by our own
// writers (the node API, the EXR and FreeImage writers) or spelled out here.
// The fuzzer starts from them, so each seed reaches far into its reader.

#include "FuzzTargets.h"

#include <Libraries/Basics/Images/Bitmap.h>
#include <Libraries/Basics/Images/ThumbnailFile.h>
#include <LUMERIX/utils/ImageFreeImage.h>
#include <LUMERIX/utils/OpenExrImage.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfNodes.h>
#include <LUMERIX/utils/Texture.h>

#include <boost/filesystem.hpp>

#include <hdf5.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace lxfuzz {
namespace {

using namespace wvf;

// Widens one char at a time without decoding, so folder and file names have to be ASCII.
std::wstring wide(const std::string& path)
{
    return std::wstring(path.begin(), path.end());
}

// Binary mode keeps line ends and NUL bytes as they are on every platform. The folder must already
// exist, since a stream creates the file but not its directory; the answer is then false.
bool writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

// T can't be deduced and is named by the caller as the node class wanted. A null parent gives
// null, so calls can be nested and only the last result needs a test.
template <class T>
T* child(WvfBaseNode* parent, const std::string& name)
{
    return parent ? parent->createChildAs<T>(name, true) : nullptr;
}

// An empty shape means one dimension: four wavelengths are stored with shape {4}. A given shape
// must multiply out to values.size(), as {4, 4, 3} does for 48 values, because only the pointer
// and the shape are passed on. A null node answers false, which lets callers pass the result of
// child() directly.
bool writeFloats(WvfBaseNode* node, const std::string& name, const std::vector<float>& values,
                 std::vector<std::uint64_t> shape = {})
{
    if (!node)
        return false;
    if (shape.empty())
        shape = {values.size()};
    return node->writeFloatArray(name, values.data(), static_cast<int>(shape.size()), shape.data());
}

// Rank 0 with no dimensions stores a single value, unlike writeFloats with one value, which stores
// an array of length 1.
bool writeScalar(WvfBaseNode* node, const std::string& name, float value)
{
    return node && node->writeFloatArray(name, &value, 0, nullptr);
}

// A sawtooth of 17 steps from 0 up to and including scale: with scale 2, index 8 gives 1, index 16
// gives 2 and index 17 starts again at 0. The period of 17 shares no factor with the texture sides
// used here, so neighbouring rows differ.
std::vector<float> ramp(std::size_t n, float scale)
{
    std::vector<float> values(n);
    for (std::size_t i = 0; i < n; ++i)
        values[i] = scale * static_cast<float>(i % 17) / 16.0f;
    return values;
}

// A data resource of height x width x channels with its layout and type.
WvfDataNode* addData(WvfBaseNode* parent, const std::string& name, std::uint64_t channels,
                     const EChannelSemantic& type)
{
    auto* data = child<WvfDataNode>(parent, name);
    if (data) {
        // The value count must follow the shape: 3 channels need 4 * 4 * 3 = 48 floats. The result
        // isn't tested, so a failed write leaves a resource without data rather than giving up the
        // whole seed.
        writeFloats(data, "Data", ramp(4 * 4 * channels, 1.0f), {4, 4, channels});
        data->setChannelType(type, true);
        data->setWidthMM(20.0f);
        data->setHeightMM(20.0f);
        data->setTextureOrigin(1);
    }
    return data;
}

// Makes a lookup operator named after the channel among the resources of r and lists in it where
// the channel's data is found. The locations are names in the material's resources, with a slash
// for a nested one, as in "Channels/0". r is used untested and must not be null.
void addChannel(WvfRepresentationNode* r, const std::string& channel, const std::vector<std::string>& locations)
{
    if (auto* op = child<WvfResourceLookupOperatorNode>(r->resources(true), channel))
        op->writeAsciiStringList("ResourceLocations", locations);
}

// A material with an SVBRDF (Lambert and GGX models, clear coat), a Layered
// representation that looks the SVBRDF up, resources of every kind,
// representation info and a colour specification.
bool writeMaterialFile(const std::string& path)
{
    WvfFile file(wide(path), true, false, false);
    if (!file.isOpen())
        return false;
    auto* colorSpecs = file.colorSpecs(true);
    if (auto* spec = child<WvfColorSpecNode>(colorSpecs, "sRGB,E"))
        spec->setVersion(WvfVersion(1, 1, 0), false, false);
    auto* material = file.materials(true)->createMaterialChild("Fabric", false);
    if (!material)
        return false;
    // The two escaped characters take two and three bytes in UTF-8, so the seed holds text whose
    // byte count differs from its character count.
    material->writeWString("Comment", L"Fuzzing seed \u00e9\u4e2d");

    auto* resources = material->resources(true);
    addData(resources, "Color", 3, EChannelSemantic::color());
    addData(resources, "Normal", 3, EChannelSemantic::normal());
    // The children of a mip map are its levels, named by number. Level 0 is 4 x 4 and level 1 is 2
    // x 2, both with 2 channels, so they hold 32 and 8 values.
    if (auto* mip = child<WvfMipMapNode>(resources, "Lobes")) {
        mip->setChannelType(EChannelSemantic::lobe(), true);
        writeFloats(child<WvfDataNode>(mip, "0"), "Data", ramp(4 * 4 * 2, 2.0f), {4, 4, 2});
        writeFloats(child<WvfDataNode>(mip, "1"), "Data", ramp(2 * 2 * 2, 2.0f), {2, 2, 2});
    }
    if (auto* uniform = child<WvfUniformNode>(resources, "IOR")) {
        // No shape is given, so this becomes an array of one element and not a scalar.
        writeFloats(uniform, "Data", {1.5f});
        uniform->setChannelType(EChannelSemantic::fromIndex(10), false);
    }
    if (auto* colour = child<WvfTrichromaticColorNode>(resources, "Tint"))
        writeFloats(colour, "Values", {0.8f, 0.5f, 0.2f});
    if (auto* spectrum = child<WvfSpectrumNode>(resources, "Reflectance")) {
        // Both arrays need the same length, as each wavelength belongs to the value at the same
        // index.
        writeFloats(spectrum, "Wavelengths", {400.0f, 500.0f, 600.0f, 700.0f});
        writeFloats(spectrum, "Data", {0.1f, 0.3f, 0.6f, 0.7f});
    }
    // Two single-channel textures under one resource. The SVBRDF's Height channel below refers to
    // the first as "Channels/0", so renaming either node breaks that lookup.
    if (auto* channels = child<WvfResourceEnumerationNode>(resources, "Channels")) {
        writeFloats(child<WvfDataNode>(channels, "0"), "Data", ramp(16, 1.0f), {4, 4, 1});
        writeFloats(child<WvfDataNode>(channels, "1"), "Data", ramp(16, 0.5f), {4, 4, 1});
    }
    if (auto* image = child<WvfImageNode>(resources, "Preview"))
        writeFloats(image, "Data", ramp(4 * 4 * 3, 1.0f), {4, 4, 3});

    auto* representations = material->representations(true);
    // appendRepresentation picks the class by type key and returns a more general pointer. The
    // cast gives null both for a failed append and for a node of another class, and either ends
    // the seed, because the rest of the material hangs on this node.
    auto* svbrdf = dynamic_cast<WvfSvbrdfNode*>(representations->appendRepresentation(WvfSvbrdfNode::staticTypeKey()));
    if (!svbrdf)
        return false;
    svbrdf->setVersion(WvfVersion(1, 1, 0), false, false);
    auto* operands = svbrdf->operandsOrCreate(true);
    if (auto* diffuse = operands->appendRepresentation(WvfLambertDiffuseModelNode::staticTypeKey()))
        addChannel(diffuse, "Color", {"Color"});
    if (auto* specular = operands->appendRepresentation(WvfGGXSpecularModelNode::staticTypeKey())) {
        addChannel(specular, "Lobes", {"Lobes"});
        addChannel(specular, "Normal", {"Normal"});
        // Booleans are handed over as bytes. This one is written as an array of length 1, while
        // the single numbers further down use rank 0, so both forms occur in the file.
        std::uint8_t fresnel = 1;
        const std::uint64_t one[1] = {1};
        specular->writeBoolArray("Fresnel", &fresnel, 1, one);
    }
    if (auto* coat = operands->appendClearCoatFilter())
        addChannel(coat, "IOR", {"IOR"});
    // This channel is attached to the SVBRDF itself and not to one of its operands, unlike the
    // colour, lobe and normal channels above.
    addChannel(svbrdf, "Height", {"Channels/0"});
    // An operator that takes two resources as input, in contrast to the plain lookups made by
    // addChannel.
    if (auto* sum = child<WvfArithmeticResourceOperatorNode>(svbrdf->resources(true), "Sum")) {
        sum->writeAsciiString("Operation", "add");
        sum->writeAsciiStringList("ResourceLocations", {"Tint", "Reflectance"});
    }
    if (auto* info = child<WvfRepresentationInfoNode>(svbrdf, "com.orvex.MetaData")) {
        writeScalar(info, "WidthMM", 20.0f);
        writeScalar(info, "HeightMM", 20.0f);
        // Agrees with the 4 x 4 textures of addData, whose width is 20 mm too: one texel covers 5
        // mm.
        const std::int32_t pixels = 4;
        info->writeIntArray("WidthPixel", &pixels, 0, nullptr);
        // Names the processing info by its node name alone; the reference written below gives the
        // full path to the same node. The name "Run1" therefore has to match in three places.
        info->writeAsciiString("RProcessingInfo", "Run1");
    }
    if (auto* infos = material->getOrCreateChildAs<WvfProcessingInfoCollectionNode>("com.orvex.ProcessingInfos", true))
        child<WvfProcessingInfoNode>(infos, "Run1");
    svbrdf->writeReference("ProcessingInfo", "$(MATERIAL)/com.orvex.ProcessingInfos/Run1");

    auto* layered = dynamic_cast<WvfLayeredNode*>(representations->appendRepresentation(WvfLayeredNode::staticTypeKey()));
    if (layered) {
        // The lookup is an operand of the layered representation and stores a reference to the
        // SVBRDF, which is why the SVBRDF must be built first.
        auto* lookup = dynamic_cast<WvfRepresentationLookupNode*>(
            layered->operandsOrCreate(true)->appendRepresentation(WvfRepresentationLookupNode::staticTypeKey()));
        if (lookup)
            lookup->writeReference("LookupDestination", lookup->makeReference(svbrdf, false, true));
    }
    // Index 0 is the SVBRDF, the first representation appended; the layered one has index 1. The
    // temporary vector lives until the end of the full statement, so its pointer stays valid
    // during the call.
    material->writeIntArray("IndexOfPreferredRepresentation", std::vector<std::int32_t>{0}.data(), 0, nullptr);

    // A second material whose BTF data is split into chunks.
    if (auto* btf = file.materials(true)->createMaterialChild("Leather", false)) {
        // The enumeration holds chunk "0" with 2 * 2 * 2 = 8 values, and the operator below finds
        // it by the location "Chunks/0".
        auto* chunks = child<WvfResourceEnumerationNode>(btf->resources(true), "Chunks");
        writeFloats(child<WvfDataNode>(chunks, "0"), "Data", ramp(8, 1.0f), {2, 2, 2});
        if (auto* dfmf = btf->representations(true)->appendRepresentation(WvfDfmfNode::staticTypeKey())) {
            if (auto* op = child<WvfChunkLookupOperatorNode>(dfmf->resources(true), "Chunks"))
                op->writeAsciiStringList("ResourceLocations", {"Chunks/0"});
        }
    }
    file.updateVersion();
    return true;
}

// Opens a new file and closes it again without adding a material, so a reader meets a file with
// nothing in it to list. The last flag differs from that of the other writers here.
bool writeEmptyFile(const std::string& path)
{
    WvfFile file(wide(path), true, false, true);
    return file.isOpen();
}

// Fills the texture with a sawtooth of 23 steps from 0 to 1: index 22 gives 1 and index 23 is 0
// again. The third argument of resize is a depth of 1, which makes w * h * c the full number of
// floats.
LUMERIX::utils::Texture<float> gradient(std::size_t w, std::size_t h, std::size_t c)
{
    LUMERIX::utils::Texture<float> texture;
    texture.resize(w, h, 1, c);
    float* data = texture.data();
    for (std::size_t i = 0; i < w * h * c; ++i)
        data[i] = static_cast<float>(i % 23) / 22.0f;
    return texture;
}

// Writes one small image per case, each with the same set of attributes. A case that throws is
// left out of the count and the others still run, so an EXR library without one of the methods
// costs a single seed.
std::size_t writeExrSeeds(const std::string& folder)
{
    using namespace LUMERIX::utils;
    std::size_t written = 0;
    struct Case {
        const char* name;
        std::size_t channels;
        // Follows the order of OpenEXR's compression enumeration: 0 none, 1 RLE, 3 ZIP, 4 PIZ, 6
        // B44.
        int compression;
        // Either empty or one name per channel: the layers case has five channels and five names.
        // Names such as "diffuse.R" put a channel in a layer.
        std::vector<std::string> channelNames;
    };
    const Case cases[] = {
        {"rgb_none.exr", 3, 0, {}},
        {"rgba_zip.exr", 4, 3, {}},
        {"y_piz.exr", 1, 4, {}},
        {"layers_rle.exr", 5, 1, {"diffuse.R", "diffuse.G", "diffuse.B", "depth.Z", "mask"}},
        {"b44.exr", 3, 6, {}},
    };
    for (const Case& c : cases) {
        Texture<float> texture = gradient(5, 3, c.channels);
        ImageHeaderInfo header;
        header.channelNames = c.channelNames;
        // The first line lists wavelengths and the second the values: three wavelengths and 3 * 3
        // = 9 numbers here, two and two in "Spectra". The text seeds of the colormeta harness use
        // the same layout. The two attributes after these add a plain string and a float, so both
        // value types are stored.
        header.attributes["R_eff"].value = std::string("400 500 600\n1 0.5 0 0.5 1 0.5 0 0.5 1\n");
        header.attributes["Spectra"].value = std::string("400 700\n1 1\n");
        header.attributes["owner"].value = std::string("lab");
        header.attributes["exposure"].value = 1.5f;
        header.hasChromaticities = true;
        header.hasPixelSize = true;
        header.pixelWidth = header.pixelHeight = 0.1f;
        try {
            SaveOpenEXR(wide(folder + "/" + c.name), texture, header, c.compression);
            ++written;
        } catch (const std::exception&) {
        }
    }
    return written;
}

// Saves three gradients under twelve names. Only the name tells saveImageFreeImage which format to
// write, so the extension in the table matters.
std::size_t writeImageSeeds(const std::string& folder)
{
    using namespace LUMERIX::utils;
    std::size_t written = 0;
    const Texture<float> rgb = gradient(6, 4, 3);
    const Texture<float> rgba = gradient(6, 4, 4);
    const Texture<float> grey = gradient(6, 4, 1);
    struct Case {
        const char* name;
        // Points at one of the three textures above, which must outlive the table.
        const Texture<float>* texture;
        bool prefer8Bit;
        bool pnmAscii;
    };
    const Case cases[] = {
        {"rgb.png", &rgb, true, false},   {"rgba16.png", &rgba, false, false}, {"grey.png", &grey, true, false},
        {"rgb.bmp", &rgb, true, false},   {"rgb.ppm", &rgb, true, false},      {"grey.pgm", &grey, true, true},
        {"rgb16.ppm", &rgb, false, false}, {"rgb.tif", &rgb, false, false},    {"rgb.hdr", &rgb, false, false},
        {"rgb.pfm", &rgb, false, false},  {"rgb.jpg", &rgb, true, false},      {"rgba.tga", &rgba, true, false},
    };
    // 3780 dots per metre are about 96 per inch (3780 * 0.0254 = 96.01).
    const DotsPerMeter resolution{3780, 3780};
    for (const Case& c : cases) {
        try {
            // A format can fail in two ways, by answering false or by throwing; both leave the
            // count as it is and go on to the next case.
            if (saveImageFreeImage(wide(folder + "/" + c.name), *c.texture, c.prefer8Bit, c.pnmAscii, &resolution))
                ++written;
        } catch (const std::exception&) {
        }
    }
    return written;
}

// Cached thumbnails as the program writes them (RGBA, with the record of
// their file), and one without a record, as an older program left them.
std::size_t writeThumbnailCacheSeeds(const std::string& folder)
{
    using namespace Libraries::Basics::Images;
    std::size_t written = 0;
    const struct {
        const char* name;
        int width, height;
        bool recorded;
    } cases[] = {{"object.png", 32, 32, true}, {"environment.png", 48, 27, true}, {"unrecorded.png", 16, 16, false}};
    for (const auto& c : cases) {
        try {
            Bitmap bitmap;
            bitmap.allocate(c.width, c.height);
            // The left quarter of each row gets alpha 0 and the rest 255, so both extremes occur:
            // at width 32 columns 0 to 7 are transparent, at width 48 columns 0 to 11.
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                    bitmap.setPixelColor(x, y, {x * 7, y * 9, 128, x < c.width / 4 ? 0 : 255});
            const std::string file = folder + "/" + c.name;
            if (c.recorded)
                writeCachedThumbnail(file, bitmap, ThumbnailSource{12345, 1700000000123456789});
            else
                bitmap.save(file);
            ++written;
        } catch (const std::exception&) {
        }
    }
    return written;
}

// Pairs of file name and text, for both general XML readers. The values test conversions: a number
// with spaces around it, "FALSE" in capitals, "inf", an exponent. The entry elements with name and
// value are what the harnesses search for. Adjacent literals join into one text, so a comma
// between them would break the pair. A hex escape takes in every hex digit after it, so "\xa9" may
// be followed by "t" but not by "a".
const char* const kXmlTexts[][2] = {
    {"config.xml",
     "<?xml version='1.0' encoding='UTF-8'?>\n<booth version='2'><camera id='1' enabled='true' gain='1.5e0'>"
     "<entry name='exposure' value='0.25'/><lens focal=' 35 '/></camera><light id='2' enabled='FALSE' "
     "power='inf'/><!-- comment --><notes><![CDATA[a < b]]>text &amp; more</notes></booth>\n"},
    {"namespaces.xml",
     "<r:root xmlns:r='urn:a' xmlns='urn:b'><r:item key='k' value='v'/><item key='k2' value='v2'/>"
     "<?pi data?></r:root>"},
    {"references.xml", "<doc b='&lt;&#x41;'>&amp; &#x41;&#66;&gt;&quot;&apos;</doc>"},
    {"utf8.xml", "<doc name='\xc3\xa9t\xc3\xa9'>\xe4\xb8\xad\xe6\x96\x87</doc>"},
};

// Texts for the measurement header, all with the root element h. Counts inside them agree: the 3 x
// 2 SynthMap has six numbers, and each matrix of the sampler has M * N = 4. Some data comes in two
// spellings on purpose of coverage, such as points as text or as x, y, z attributes. The response
// elements stand out of order, channel 2 first and one without a number, so a reader can't rely on
// their position.
const char* const kHeaderTexts[][2] = {
    {"scale.xml",
     "<h><meta><entry name='3DUnit' value='mm'/><entry name='colorspace' value='system'/>"
     "<entry name='Name' value='Walnut'/><entry name='handedness' value='Right'/></meta>"
     "<pixelsize width='0.5' height='0.25'/><copyright message='(c) Lab'/>"
     "<SynthMap width='3' height='2' tilewidth='64' tileheight='32' numtilesX='4' numtilesY='2'>0 1 2 3 4 5</SynthMap>"
     "<pertubation size='8' persistence='0.25' octaves='3' weight='0.5' scale='2'/>"
     "<rect left='10' top='20' right='110' bottom='70' totalhor='1000' totalver='500' blendarea='3'/></h>"},
    {"cameras.xml",
     "<h zoom='4'><cameras><camconfig id='3' theta='10' phi='20'><calib3d><zoom zoom='4'>"
     "<intrinsic>2 0 0 0 2 0 0 0 1</intrinsic><translation x='1' y='2' z='3'/><rotation>0 0 1.5707963</rotation>"
     "</zoom></calib3d><physical><setting name='sensorwidth' value='4000'/><setting name='THETA' value='30'/>"
     "</physical><roi left='5' top='6' width='7' height='8'/><colormatrices><colormatrix space='XYZ'>"
     "1 0 0 0 1 0 0 0 1</colormatrix></colormatrices></camconfig><camera camera='7'><calib3d><zoom zoom='4'>"
     "1 2 3 4 5 6 7 8 9 10 11 12 cam 1 0 0 0 1 0 0 0 1 0 0 0 0 1 2 3 0 0 0.5</zoom></calib3d>"
     "<physical sensorwidth='1024'/></camera></cameras>"
     "<target3dpos><point>0 0 0</point><point x='20' y='0' z='0'/><point>20 10 0</point><point>0 10 0</point>"
     "</target3dpos><turntable><rotaxis>0 1 0</rotaxis><rotcenter x='1' y='2' z='3'/></turntable>"
     "<wbcorners undistorted='0'><camera camera='1' rotation='22.5'><corner>1.5,2</corner><corner>3,4</corner>"
     "<corner>5,6</corner><corner>7,8</corner></camera></wbcorners></h>"},
    {"spectra.xml",
     "<h><meta><entry name='colorspace' value='system'/></meta>"
     "<spectralresp><wavelengths>400 500 600</wavelengths><response channel='2'>7 8 9</response>"
     "<response>1 2 3</response><response channel='1'>4 5 6</response></spectralresp>"
     "<lightspectrum><wavelengths>400 700</wavelengths><spectrum>1 2</spectrum></lightspectrum>"
     "<colormatrices><colormatrix space='XYZ'>0.4 0.2 0 0.3 0.7 0.1 0.2 0.1 0.9</colormatrix></colormatrices>"
     "<spectra><wavelengths>500 600</wavelengths><spectrum>0.1 0.2</spectrum><spectrum>0.3 0.4</spectrum>"
     "</spectra><lights><light id='1'><position>1 2 3</position><spectrum><wavelengths>400 550 700</wavelengths>"
     "<spectrum>1 2 3</spectrum></spectrum></light><linearlight id='9'><calib3d angleoffset='0.25'>"
     "<slitlefttop>0 0 0</slitlefttop><slitx>1 0 0</slitx><slity>0 1 0</slity><rotaxis>0 0 1</rotaxis>"
     "<rotcenter>5 5 5</rotcenter></calib3d></linearlight></lights></h>"},
    {"sampler.xml",
     "<h><meta><entry name='spectral_colorspace' value='sRGB,E'/><entry name='colorspace' value='AdobeRGB'/></meta>"
     "<brdfsampler thetao='2' phio='2' thetah='2' phih='2' K='1'><matrix name='G' M='4' N='1'>1 2 3 4</matrix>"
     "<matrix name='f' M='1' N='4'>1 1 1 1</matrix></brdfsampler></h>"},
};

// Wavelengths on the first line, values on the second: four for a single spectrum, or 3 * 3 = 9
// for three.
const char* const kSpectralTexts[][2] = {
    {"one.txt", "400 500 600 700\n0.1 0.2 0.3 0.4\n"},
    {"three.txt", "400 500 600\n1 0.5 0 0.5 1 0.5 0 0.5 1\nignored line\n"},
};

// Twelve numbers, a word, then 9 + 4 + 3 + 3 = 19 numbers. The two texts differ in the word and in
// the line breaks, so neither can be taken as fixed. The second camera of cameras.xml holds the
// same sequence inside an element.
const char* const kCameraTexts[][2] = {
    {"camera.txt",
     "1 2 3 4 5 6 7 8 9 10 11 12\ncamera\n1000 0 320 0 1000 240 0 0 1\n0.1 -0.05 0 0\n10 20 300\n0.1 0.2 0.3\n"},
    {"identity.txt", "0 0 0 0 0 0 0 0 0 0 0 0 cam 1 0 0 0 1 0 0 0 1 0 0 0 0 0 0 0 0 0 0\n"},
};

// texts points to the first pair of a table, which loses the table's length, so the caller passes
// it with std::size. Each text ends at its first NUL; one with NUL bytes inside must go to
// writeText as a sized string.
std::size_t writeTexts(const std::string& folder, const char* const (*texts)[2], std::size_t count)
{
    std::size_t written = 0;
    for (std::size_t i = 0; i < count; ++i)
        written += writeText(folder + "/" + texts[i][0], texts[i][1]) ? 1 : 0;
    return written;
}

// A material whose SVBRDF holds a chain of groups, each linked from the one
// above it twice, as "a" and "b" (one group, two hard links, no loop): 2^40
// paths lead to the deepest of 40 groups, so a reader that enters a group once
// per path, or makes a node per path, never ends on this file. The node API
// gives a group a single name, so the second links are added through HDF5.
bool writeLinkedChainFile(const std::string& path)
{
    constexpr int kDepth = 40;
    // Declared outside the block because the path is needed after the node API has closed the
    // file.
    std::string chain;
    {
        // The block ends the life of this object before H5Fopen opens the same path for writing;
        // the links must be added to a finished file.
        WvfFile file(wide(path), true, false, false);
        if (!file.isOpen())
            return false;
        auto* material = file.materials(true)->createMaterialChild("Chain", false);
        auto* representations = material ? material->representations(true) : nullptr;
        auto* svbrdf = representations ? dynamic_cast<WvfSvbrdfNode*>(representations->appendRepresentation(
                                             WvfSvbrdfNode::staticTypeKey()))
                                       : nullptr;
        if (!svbrdf)
            return false;
        svbrdf->setVersion(WvfVersion(1, 1, 0), false, false);
        WvfBaseNode* node = svbrdf;
        // Each pass makes a group "a" inside the one before, and a null node stops the loop. After
        // 40 passes node is the deepest group.
        for (int i = 0; i < kDepth && node; ++i)
            node = node->createChild("a", WvfRegularNode::staticTypeKey(), false);
        if (!node)
            return false;
        chain = svbrdf->path();
    }
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    if (file < 0)
        return false;
    bool linked = true;
    // Walks down the chain by "a". In pass 0 the SVBRDF group gets "b" beside its "a", in pass 39
    // the parent of the deepest group does. That leaves two choices at each of the 40 levels and
    // so 2^40 paths, with only 40 groups stored.
    std::string at = chain;
    for (int i = 0; i < kDepth && linked; ++i, at += "/a") {
        const hid_t group = H5Gopen2(file, at.c_str(), H5P_DEFAULT);
        linked = group >= 0 && H5Lcreate_hard(group, "a", group, "b", H5P_DEFAULT, H5P_DEFAULT) >= 0;
        if (group >= 0)
            H5Gclose(group);
    }
    // The close stands first so that it runs even when a link failed; the other way round, the
    // short circuit would leave the file open.
    return H5Fclose(file) >= 0 && linked;
}

// A material whose textures are large enough to be stored chunked and
// compressed: each written by the node API in one chunk, shuffled and
// deflated; beside them, datasets written through HDF5: deflated without the
// shuffle (floats and integers), cut into two chunks, and one chunk stored
// raw with its filters marked as skipped. The fuzzer's changes to their
// streams and chunk records reach the reader of whole compressed chunks.
bool writeCompressedChunksFile(const std::string& path)
{
    constexpr std::uint64_t kSide = 64;   // 64 x 64 x 3 floats: 48 KiB, above the compact limit
    // The values repeat every 17 floats, or 68 bytes, so deflate has much to shorten.
    const std::vector<float> texels = ramp(kSide * kSide * 3, 1.0f);
    std::string plain, tiled, raw;
    {
        WvfFile file(wide(path), true, false, false);
        if (!file.isOpen())
            return false;
        auto* material = file.materials(true)->createMaterialChild("Chunks", false);
        if (!material)
            return false;
        auto* resources = material->resources(true);
        if (auto* data = child<WvfDataNode>(resources, "Albedo")) {
            writeFloats(data, "Data", texels, {kSide, kSide, 3});
            data->setChannelType(EChannelSemantic::color(), true);
        }
        if (auto* mip = child<WvfMipMapNode>(resources, "Gloss")) {
            mip->setChannelType(EChannelSemantic::lobe(), true);
            // At 4 bytes a float the two levels take 36 KiB and 9 KiB.
            writeFloats(child<WvfDataNode>(mip, "0"), "Data", ramp(96 * 96, 0.5f), {96, 96, 1});
            writeFloats(child<WvfDataNode>(mip, "1"), "Data", ramp(48 * 48, 0.5f), {48, 48, 1});
        }
        // 8192 integers of 4 bytes make 32 KiB. The values step by 7 and wrap at 1000: index 142
        // gives 994, index 143 gives 1.
        std::vector<std::int32_t> indices(8192);
        for (std::size_t i = 0; i < indices.size(); ++i)
            indices[i] = static_cast<std::int32_t>(i * 7 % 1000);
        const std::uint64_t count[1] = {indices.size()};
        material->writeIntArray("Indices", indices.data(), 1, count);
        // These nodes are made without data. They only provide the groups in which H5Dcreate2
        // places the datasets below, since it is given no property list that would create missing
        // groups.
        WvfDataNode* nodes[3] = {child<WvfDataNode>(resources, "Plain"), child<WvfDataNode>(resources, "Tiled"),
                                 child<WvfDataNode>(resources, "Raw")};
        for (WvfDataNode* node : nodes)
            if (!node)
                return false;
        // The paths are copied out while the file is open; the node pointers must not be used
        // after the block.
        plain = nodes[0]->path();
        tiled = nodes[1]->path();
        raw = nodes[2]->path();
    }
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    if (file < 0)
        return false;
    const hsize_t dims[3] = {kSide, kSide, 3};
    // Half of the first dimension: chunks of 32 x 64 x 3 split the 64 x 64 x 3 dataset in two.
    // Where dims itself is the chunk shape, the whole dataset is one chunk.
    const hsize_t half[3] = {kSide / 2, kSide, 3};
    // One dataset to create. The pointers borrow from the arrays around the table, and dims and
    // chunk must each have rank entries.
    struct Dataset {
        std::string path;
        hid_t type;
        const void* values;
        int rank;
        const hsize_t* dims;
        const hsize_t* chunk;
        bool shuffle;
        bool storedRaw;
    };
    // 12000 integers are 48000 bytes. Values up to 299 don't fit in one byte, so the second byte
    // of an element varies too.
    std::vector<std::int32_t> counts(12000);
    for (std::size_t i = 0; i < counts.size(); ++i)
        counts[i] = static_cast<std::int32_t>(i % 300);
    const hsize_t countDims[1] = {counts.size()};
    const Dataset datasets[] = {
        {plain + "/Data", H5T_NATIVE_FLOAT, texels.data(), 3, dims, dims, false, false},
        {plain + "/Counts", H5T_NATIVE_INT32, counts.data(), 1, countDims, countDims, false, false},
        {tiled + "/Data", H5T_NATIVE_FLOAT, texels.data(), 3, dims, half, true, false},
        {raw + "/Data", H5T_NATIVE_FLOAT, texels.data(), 3, dims, dims, true, true},
    };
    bool written = true;
    for (const Dataset& d : datasets) {
        const hid_t space = H5Screate_simple(d.rank, d.dims, nullptr);
        const hid_t properties = H5Pcreate(H5P_DATASET_CREATE);
        // Filters run in the order they are added, so the shuffle has to be set before deflate to
        // act on the plain bytes. HDF5 accepts filters only on a chunked layout, hence
        // H5Pset_chunk. The chain stops at the first failure, and then no dataset is created.
        bool ok = space >= 0 && properties >= 0 && H5Pset_chunk(properties, d.rank, d.chunk) >= 0 &&
                  (!d.shuffle || H5Pset_shuffle(properties) >= 0) && H5Pset_deflate(properties, 6) >= 0;
        const hid_t dataset =
            ok ? H5Dcreate2(file, d.path.c_str(), d.type, space, H5P_DEFAULT, properties, H5P_DEFAULT) : -1;
        ok = dataset >= 0;
        if (ok && d.storedRaw) {
            // Both filters skipped for the one chunk.
            const hsize_t origin[3] = {0, 0, 0};
            // Stores the bytes as given, past the filter pipeline. Bits 0 and 1 of the mask mark
            // the first and second filter, shuffle and deflate, as skipped, so a reader takes the
            // bytes as they are. The size must be that of the whole chunk: 12288 floats, 49152
            // bytes.
            ok = H5Dwrite_chunk(dataset, H5P_DEFAULT, 0x3, origin, texels.size() * sizeof(float), d.values) >= 0;
        } else if (ok) {
            ok = H5Dwrite(dataset, d.type, H5S_ALL, H5S_ALL, H5P_DEFAULT, d.values) >= 0;
        }
        // Each handle is closed on its own test, whichever step failed. HDF5 keeps a file open
        // while objects in it are open, so a leaked dataset would outlast H5Fclose.
        if (dataset >= 0)
            H5Dclose(dataset);
        if (properties >= 0)
            H5Pclose(properties);
        if (space >= 0)
            H5Sclose(space);
        // One failed dataset makes the final answer false but doesn't keep the next from being
        // written.
        written = written && ok;
    }
    return H5Fclose(file) >= 0 && written;
}

} // namespace

// Answers 0 to 4. The terms are added and not joined by a logical operator, so a failed file
// doesn't stop the others.
std::size_t writeWvfSeeds(const std::string& folder)
{
    return (writeMaterialFile(folder + "/material.wvf") ? 1 : 0) + (writeEmptyFile(folder + "/empty.wvf") ? 1 : 0) +
           (writeLinkedChainFile(folder + "/linked-chain.wvf") ? 1 : 0) +
           (writeCompressedChunksFile(folder + "/compressed-chunks.wvf") ? 1 : 0);
}

namespace {

// Documents at the XML parser's bounds (1024 attributes of an element, 1024
// levels of elements), which parse: mutations take them past the bounds,
// where the parser must refuse them quickly. (Documents with a document type,
// which every reader refuses, are among the regressions.)
std::size_t writeBoundedXmlSeeds(const std::string& folder, const std::string& root)
{
    // The attributes are named a0 to a1023, since XML forbids a repeated name in one element. Each
    // value is an entity reference, so the parser has to expand something for every attribute.
    std::string attributes = "<" + root;
    for (int i = 0; i < 1024; ++i)
        attributes += " a" + std::to_string(i) + "='&amp;'";
    attributes += "/>";
    std::string nested = "<" + root + ">";
    // Starts at 1 because the root is the first level: 1023 nested elements and the root make
    // 1024. The closing loop must run equally often.
    for (int level = 1; level < 1024; ++level)
        nested += "<a>";
    for (int level = 1; level < 1024; ++level)
        nested += "</a>";
    nested += "</" + root + ">";
    return (writeText(folder + "/attributes-1024.xml", attributes) ? 1 : 0) +
           (writeText(folder + "/nested-1024-levels.xml", nested) ? 1 : 0);
}

} // namespace

std::size_t writeSeeds(const std::string& folder)
{
    namespace fs = boost::filesystem;
    std::size_t written = 0;
    // The folders come first because the writers below only create files. The names used below
    // have to match harness names, or their folder is missing and those seeds aren't written.
    for (const Harness& harness : harnesses())
        fs::create_directories(fs::path(folder) / harness.name);
    const std::string at = folder + "/";
    written += writeWvfSeeds(at + "wvf");
    written += writeExrSeeds(at + "exr");
    written += writeImageSeeds(at + "image");
    written += writeThumbnailCacheSeeds(at + "thumbnailcache");
    written += writeTexts(at + "xmlparser", kXmlTexts, std::size(kXmlTexts));
    written += writeTexts(at + "xmldoc", kXmlTexts, std::size(kXmlTexts));
    written += writeTexts(at + "xmlheader", kHeaderTexts, std::size(kHeaderTexts));
    written += writeBoundedXmlSeeds(at + "xmlparser", "r");
    written += writeBoundedXmlSeeds(at + "xmldoc", "r");
    // The header texts have the root h, so the bounded documents for this harness get it too.
    written += writeBoundedXmlSeeds(at + "xmlheader", "h");
    written += writeTexts(at + "camera", kCameraTexts, std::size(kCameraTexts));
    written += writeTexts(at + "colormeta", kSpectralTexts, std::size(kSpectralTexts));
    // The image header form: NUL bytes between the attributes.
    static const char headerText[] = "400 550 700\n1 0.2 0\n\0"
                                     "380 780\n1 1\n\0"
                                     "400 700\n0.5 0.5 0.2 0.8\n\0"
                                     "0.64 0.33 0.30 0.60 0.15 0.06 0.3127 0.329";
    // The explicit size keeps the NUL bytes inside the text, where a plain conversion would stop
    // at the first; the 1 taken off is the terminator of the literal. The text is split after each
    // "\0" because an octal escape would otherwise take in digits that follow, such as the 3 of
    // 380.
    written += writeText(at + "colormeta/header.txt", std::string(headerText, sizeof headerText - 1)) ? 1 : 0;
    return written;
}

} // namespace lxfuzz
