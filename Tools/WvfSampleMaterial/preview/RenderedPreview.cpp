/*
 * Opens a finished sample file again and replaces its previews by images computed by the CPU
 * decoder. It walks the materials by index, creates a decoder for the preferred representation and
 * passes the image to writePreview. Materials without a decoder are skipped, while a failed write
 * ends the walk with an error.
 */
#include <WvfSamplePreview/RenderedPreview.h>

#include <WvfSample/SampleFile.h>

#include <Wvf/decoding/DecoderHandles.h>
#include <Wvf/decoding/Decoders.h>

#include <base/Text/Utf8.h>

#include <LUMERIX/utils/Texture.h>

#include <memory>

namespace wvf::sample {

namespace {
constexpr int kPreviewSize = 256;
}

bool renderPreviews(const std::string& path, std::string& error)
{
    namespace dec = wvf::decoding::v1_5;
    std::wstring widePath;
    if (!Libraries::Basics::text::decodeUtf8(path, widePath)) {
        error = "The path is not valid UTF-8";
        return false;
    }
    dec::FileHandle file = dec::wvfOpenFileW(widePath.c_str(), false, false);
    if (!file) {
        error = "cannot open '" + path + "' for its previews";
        return false;
    }
    bool ok = true;
    for (int index = 0;; ++index) {
        dec::MaterialHandle material = dec::wvfGetMaterial(file, index);
        if (!material) {
            // Members past the end, or not materials: stop at the first gap
            // of the collection's size.
            char name[8];
            if (dec::wvfGetMaterialName(file, index, name, sizeof name) <= 0)
                break;
            continue;
        }
        dec::RepresentationHandle representation = dec::wvfGetPreferredRepresentation(material);
        // Owned per iteration, so each decoder is gone before the file is closed below.
        std::unique_ptr<dec::CPUDecoder, dec::CPUDecoder::Deleter> decoder(
            representation ? dec::CPUDecoder::create(representation, "sRGB,E", 0) : nullptr);
        if (!decoder)
            continue; // layered and other materials keep the preview they were written with
        // This flag decides the channel type, the image's channel count and the count given to the
        // decoder; the three must agree, or the decoder would fill a buffer of another size.
        const bool alpha = decoder->hasTransparency();
        SamplePreview preview;
        preview.type = alpha ? EPreviewType::ColorAlpha : EPreviewType::Color;
        preview.image().resize(kPreviewSize, kPreviewSize, 1, alpha ? 4 : 3);
        decoder->computePreviewImage(preview.image().data(), kPreviewSize, kPreviewSize, alpha ? 4 : 3,
                                     decoder->getWidthMM(), decoder->getHeightMM());
        if (!writePreview(dec::wvfGetRepresentationNode(representation), preview)) {
            error = "cannot write the rendered preview into '" + path + "'";
            ok = false;
            // Leaves the loop instead of returning, so that the file is closed on this path too.
            break;
        }
    }
    dec::wvfCloseFile(&file);
    return ok;
}

} // namespace wvf::sample
