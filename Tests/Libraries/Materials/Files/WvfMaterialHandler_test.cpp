// The material file handler on sample files: opening and versions, what a
// file holds, selection, thumbnails from the preview levels (checked against
// h5py), approval from the definition sets, descriptors and folders.

#include <Libraries/Materials/Files/WvfMaterialHandler.h>

#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/Exceptions/WvfException.h>

#include <Wvf/WvfContainerNodes.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfMaterialNodes.h>
#include <Wvf/WvfMetaDataNodes.h>
#include <Wvf/document/WvfDocBaseNode.h>
#include <Wvf/document/WvfDocument.h>
#include <Wvf/document/WvfVariantType.h>
#include <WvfSample/SampleFile.h>

#include <LUMERIX/utils/Texture.h>

#include "../MetaData/DefinitionsTestSupport.h"
#include "FilesTestSupport.h"

#include <boost/filesystem/operations.hpp>

#include <cstring>
#include <memory>

namespace {

using namespace Libraries::Materials::Descriptor;
using Libraries::Basics::Exceptions::FilesystemException;
using Libraries::Basics::Exceptions::FilesystemExceptionCode;
using Libraries::Basics::Exceptions::WvfException;
using Libraries::Basics::Exceptions::WvfExceptionCode;
using Libraries::Materials::Files::WvfMaterialHandler;
using filestest::material;
using filestest::wide;
using wvf::sample::EPreviewType;
using wvf::sample::SampleFileOptions;
using wvf::sample::SamplePreview;

// Fixture for the handler tests. Each test writes small sample files under m_dir, opens them
// through WvfMaterialHandler and compares what it reports with what was written. The two helpers
// cut the common work down to a one-material file and a list of thumbnail widths.
class MaterialHandler : public filestest::HandlerTest {
protected:
    // Writes a file holding the one material "M" with the given preview, which is moved into the
    // options, and returns the path that filestest::write gives back.
    std::string fileWithPreview(const std::string& name, SamplePreview preview)
    {
        SampleFileOptions options;
        options.materials.push_back(material("M"));
        options.materials.back().preview = std::move(preview);
        return filestest::write(m_dir.file(name), options);
    }

    // Keeps the list's order, so comparing widths also checks the order of the levels. A null list
    // and an empty one both give an empty vector; tests that care about the difference look at the
    // pointer itself.
    static std::vector<int> widths(const ThumbnailListPtr& list)
    {
        std::vector<int> out;
        if (list)
            for (const auto& t : *list)
                out.push_back(t->width());
        return out;
    }
};

TEST_F(MaterialHandler, VersionsAreRefusedOrOpenedAsTheCallerAsks)
{
    struct Case {
        wvf::WvfVersion version;
        int refusedCode;            // with obsolete versions refused; -1 opens
        std::wstring versionText;   // of code 3
        bool obsolete;
    };
    // With old versions refused, 0.5 fails with code 2 and an empty version text, 0.6 fails with
    // code 3 and the text "0.6", and 1.0 opens. Only 0.5 counts as obsolete.
    const Case cases[] = {{{0, 5, 0}, 2, L"", true}, {{0, 6, 0}, 3, L"0.6", false}, {{1, 0, 0}, -1, L"", false}};
    for (const Case& c : cases) {
        SampleFileOptions options;
        options.materials.push_back(material("M"));
        options.version = c.version;
        const std::string path =
            filestest::write(m_dir.file("v" + std::to_string(c.version.major) + std::to_string(c.version.minor) + ".wvf"), options);
        SCOPED_TRACE(path);
        if (c.refusedCode < 0) {
            // The third constructor argument decides here: false turns away versions below 1.0,
            // while true further down opens the same files.
            EXPECT_NO_THROW(WvfMaterialHandler(wide(path), true, false));
        } else {
            try {
                WvfMaterialHandler handler(wide(path), true, false);
                // Reached only when the constructor did not throw. Without it, a version that is
                // wrongly accepted would pass unnoticed, since the expectations sit in the catch
                // block.
                ADD_FAILURE() << "opened";
            } catch (const WvfException& e) {
                EXPECT_EQ(static_cast<int>(e.code()), c.refusedCode);
                EXPECT_EQ(e.filePath(), wide(path));
                EXPECT_EQ(e.version(), c.versionText);
            }
        }
        // Once opened, the file must still tell its age. Old and obsolete are separate answers:
        // 0.6 is old but not obsolete, 0.5 is both, and 1.0 is neither.
        WvfMaterialHandler handler(wide(path), true, true);
        EXPECT_EQ(handler.isObsoleteVersion(), c.obsolete);
        EXPECT_EQ(handler.isOldVersion(), c.version.major < 1);
        EXPECT_EQ(handler.fileVersion().major, c.version.major);
        EXPECT_EQ(handler.fileVersion().minor, c.version.minor);
    }
}

TEST_F(MaterialHandler, MissingPathsAndTextFilesFailWithTheirCodes)
{
    // A missing path is reported as a FilesystemException, not a WvfException. Only that type is
    // caught, so any other exception would escape and fail the test.
    try {
        WvfMaterialHandler handler(wide(m_dir.file("none.wvf")), true, true);
        ADD_FAILURE() << "opened a missing file";
    } catch (const FilesystemException& e) {
        EXPECT_EQ(e.code(), FilesystemExceptionCode::FileNotFound);
    }
    const std::string text = m_dir.file("x.wvf");
    // This file exists, so the failure must come from its content: another exception type, with
    // the code InvalidFile and the path of the file.
    ASSERT_TRUE(lxtest::writeFileBytes(text, "not a material file\n"));
    try {
        WvfMaterialHandler handler(wide(text), true, true);
        ADD_FAILURE() << "opened a text file";
    } catch (const WvfException& e) {
        EXPECT_EQ(e.code(), WvfExceptionCode::InvalidFile);
        EXPECT_EQ(e.filePath(), wide(text));
    }
}

TEST_F(MaterialHandler, MultiLayeredFilesHoldOneLayeredMaterialAndItsLayersOnly)
{
    const std::string layered = filestest::write(m_dir.file("layered.wvf"), filestest::layeredFile());
    SampleFileOptions withExtra = filestest::layeredFile();
    // "Extra" is no layer of the stack. One such material is enough for the file to stop counting
    // as multi-layered, although the layered material and its layers are still there.
    withExtra.materials.push_back(material("Extra", 9));
    const std::string extra = filestest::write(m_dir.file("extra.wvf"), withExtra);
    const std::string single = filestest::writeMaterials(m_dir.file("single.wvf"), {"Only"});

    EXPECT_TRUE(WvfMaterialHandler(wide(layered), true, true).isMultiLayeredFile());
    EXPECT_FALSE(WvfMaterialHandler(wide(extra), true, true).isMultiLayeredFile());
    EXPECT_FALSE(WvfMaterialHandler(wide(single), true, true).isMultiLayeredFile());

    WvfMaterialHandler handler(wide(layered), true, true);
    EXPECT_EQ(handler.materialNames(), (std::vector<std::string>{"Bottom", "Top", "Stack"}));
    // "Bottom" would come first both in this list and in name order, so the default of "Stack"
    // cannot come from the fallback to name order that the next test covers.
    EXPECT_EQ(handler.defaultItemName(), "Stack");
    const MaterialDescriptorPtr descriptor = handler.createMaterialDescriptor();
    ASSERT_TRUE(descriptor);
    // The descriptor type numbers the tests expect are 0 for a single material, 2 for a catalog, 3
    // for a multi-layered material, 5 for one of its layers and 7 for a folder.
    EXPECT_EQ(descriptor->descriptorType(), 3);
    EXPECT_EQ(descriptor->displayName(), L"Stack");
    EXPECT_TRUE(descriptor->hasOriginType(2));
    const auto* multi = dynamic_cast<MultiLayeredMaterialDescriptor*>(descriptor.get());
    // Stops the test here if the descriptor is of another class or has no layers, because the
    // lines below dereference both pointers.
    ASSERT_TRUE(multi && multi->layers());
    ASSERT_EQ(multi->layers()->size(), 2u);
    for (const auto& layer : *multi->layers()) {
        EXPECT_EQ(layer->descriptorType(), 5);
        EXPECT_TRUE(layer->isLayerOfMultiLayered());
        // Levels 64, 32, …: the 32 level alone, taken while the list is empty.
        EXPECT_EQ(widths(layer->thumbnails()), std::vector<int>{32});
    }
    EXPECT_EQ((*multi->layers())[0]->displayName(), L"Bottom");
}

TEST_F(MaterialHandler, DefaultItemNameFallsBackToNameOrderAndLayeringToCreationOrder)
{
    // Created M1, M2, then A_Stack over both; no "DefaultItemName".
    SampleFileOptions options;
    options.materials = {material("M1", 1), material("M2", 2)};
    wvf::sample::SampleLayeredMaterial stack;
    stack.name = "A_Stack";
    stack.layers = {"M1", "M2"};
    options.layered.push_back(stack);
    const std::string path = filestest::write(m_dir.file("order.wvf"), options);

    WvfMaterialHandler handler(wide(path), true, true);
    // "A_Stack" was created last but sorts before "M1" and "M2", so this result tells name order
    // apart from creation order.
    EXPECT_EQ(handler.defaultItemName(), "A_Stack");
    // The first material in creation order (M1) is no layered material.
    EXPECT_FALSE(handler.isMultiLayeredFile());
}

TEST_F(MaterialHandler, SelectingMissingMaterialsAndMaterialsWithoutRepresentationsFails)
{
    SampleFileOptions options;
    options.materials.push_back(material("Full"));
    options.materials.push_back(material("Empty"));
    // The stored path of a preview runs through a representation, as the h5py paths in this file
    // show, so a material without representations has its preview removed as well.
    options.materials.back().withoutRepresentations = true;
    options.materials.back().preview.reset();
    const std::string path = filestest::write(m_dir.file("select.wvf"), options);
    WvfMaterialHandler handler(wide(path), true, true);

    struct Case {
        std::wstring name;
        WvfExceptionCode code;
    };
    for (const Case& c : {Case{L"No/Such", WvfExceptionCode::MaterialNotFound},
                          Case{L"Empty", WvfExceptionCode::NoRepresentation}}) {
        // The name "No/Such" contains a slash, which separates path parts in an HDF5 file, so it
        // is encoded before the lookup. The exception must carry the plain name again, not the
        // encoded one.
        const std::string nodeName = wvf::encodeNodeName(c.name);
        // With false as the second argument a failed selection is only a false return value; with
        // true, the same failure throws. Both ways are tried on the same name.
        EXPECT_FALSE(handler.selectMaterial(nodeName, false));
        try {
            handler.selectMaterial(nodeName, true);
            ADD_FAILURE() << "selected " << nodeName;
        } catch (const WvfException& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.filePath(), wide(path));
            EXPECT_EQ(e.materialName(), c.name);
        }
        // A failed selection leaves nothing selected, so asking for a descriptor gives null and
        // not some other material of the file.
        EXPECT_EQ(handler.newMaterialDescriptor(), nullptr);
    }
    EXPECT_TRUE(handler.selectMaterial("Full", true));
    // An empty name is accepted even when failures would throw. The check covers only that the
    // selection succeeds, not which material it lands on.
    EXPECT_TRUE(handler.selectMaterial("", true));
}

TEST_F(MaterialHandler, ThumbnailsTakeTheLevelsWithinTheSizeBounds)
{
    struct Case {
        std::size_t largest;
        int minSize, maxSize;
        std::vector<int> taken;
    };
    // Levels halve from the largest. Those above the maximum are passed over, and one below the
    // minimum is taken only while the list is empty. From 512 with bounds 100 to 256, that gives
    // 256 and 128. With 48 to 48, the levels 512 to 64 are too large and 32 is taken as the first
    // one below. From 64 with 100 to 256, 64 itself is taken.
    const Case cases[] = {{512, 100, 256, {256, 128}}, {512, 48, 48, {32}}, {64, 100, 256, {64}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.largest) + " in " + std::to_string(c.minSize) + ".." + std::to_string(c.maxSize));
        // The first two cases share the name levels512.wvf. The second rewrites that file only
        // after the first case's handler has gone out of scope at the end of the loop body.
        const std::string path = fileWithPreview("levels" + std::to_string(c.largest) + ".wvf",
                                                 {wvf::sample::rampImage(c.largest, 3), EPreviewType::Color, true});
        WvfMaterialHandler handler(wide(path), true, true);
        ASSERT_TRUE(handler.selectFirstMaterial());
        const ThumbnailListPtr list = handler.thumbnails(c.minSize, c.maxSize);
        EXPECT_EQ(widths(list), c.taken);
        for (const auto& t : *list) {
            EXPECT_EQ(t->height(), t->width());
            EXPECT_EQ(t->channelCount(), 3);
            EXPECT_TRUE(t->colorMetaData()) << "the level refers to the material's colour specification";
        }
    }
}

TEST_F(MaterialHandler, OnlyColourLevelsWithEnoughChannelsBecomeThumbnails)
{
    struct Case {
        EPreviewType type;
        std::size_t channels;
        bool thumbnail;
        bool alpha;
    };
    // Two separate reasons lead to refusal. ColorAlpha with 3 channels lacks the fourth one it
    // needs, and Normal is refused for its type even though its 3 channels would be enough for
    // Color.
    const Case cases[] = {{EPreviewType::Color, 3, true, false},
                          {EPreviewType::ColorAlpha, 4, true, true},
                          {EPreviewType::ColorAlpha, 3, false, false},
                          {EPreviewType::Normal, 3, false, false}};
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i);
        const std::string path = fileWithPreview("type" + std::to_string(i++) + ".wvf",
                                                 {wvf::sample::rampImage(64, c.channels), c.type, true});
        WvfMaterialHandler handler(wide(path), true, true);
        ASSERT_TRUE(handler.selectFirstMaterial());
        const ThumbnailListPtr list = handler.thumbnails();
        ASSERT_TRUE(list) << "a preview collection gives a list";
        // A refused preview gives an empty list, not a null one. An accepted one gives exactly one
        // entry: 64 is taken while the list is empty, and the smaller levels are then left out.
        ASSERT_EQ(list->size(), c.thumbnail ? 1u : 0u);
        if (c.thumbnail) {
            EXPECT_EQ(list->front()->hasAlpha(), c.alpha);
            EXPECT_EQ(list->front()->channelCount(), static_cast<int>(c.channels));
        }
    }
}

TEST_F(MaterialHandler, ThumbnailValuesAreTheStoredLevelBitForBit)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    const std::string path =
        fileWithPreview("values.wvf", {wvf::sample::rampImage(256, 4, 0.25f), EPreviewType::ColorAlpha, true});
    WvfMaterialHandler handler(wide(path), true, true);
    ASSERT_TRUE(handler.selectFirstMaterial());
    const ThumbnailListPtr list = handler.thumbnails();
    // An assertion, because the loop below indexes entries 0 and 1. It also ties list positions to
    // stored level numbers: level 0 is the 256 image and level 1 the 128 image.
    ASSERT_EQ(widths(list), (std::vector<int>{256, 128}));

    // One interpreter writes both levels as h5py reads them.
    const auto r = lxtest::runCommand(
        lxtest::pythonWithScience() + " -c \"import h5py, numpy\nf = h5py.File('" + path +
        "', 'r')\nfor level in (0, 1):\n    d = f['com.orvex.Materials/M/com.orvex.Representations/0/"
        "com.orvex.PreviewImages/default/%d/Data' % level][()]\n    assert d.ndim == 3\n    open('" +
        m_dir.file("level") + "%d.raw' % level, 'wb').write(numpy.ascontiguousarray(d, dtype='<f4').tobytes())\"");
    // The script itself asserts that each dataset has three dimensions, so a preview stored in
    // another shape already fails here, with the interpreter's output as the message.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (int level = 0; level < 2; ++level) {
        const std::string expected = lxtest::readFileBytes(m_dir.file("level" + std::to_string(level) + ".raw"));
        const auto& t = (*list)[level];
        // Checked before memcmp so that the comparison cannot run past the thumbnail's pixels.
        // Four bytes per float give 256 * 256 * 4 * 4 = 1048576 bytes for level 0 and 262144 for
        // level 1.
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(t->width()) * t->height() * t->channelCount() * 4);
        EXPECT_EQ(std::memcmp(expected.data(), t->data().get(), expected.size()), 0) << "level " << level;
    }
}

TEST_F(MaterialHandler, LegacyPreviewImagesGiveOneThumbnailWithoutSizeTest)
{
    SampleFileOptions options;
    options.materials.push_back(material("Old"));
    // The sample material comes with a preview of its own, which has to go so that the legacy
    // image is the only source left.
    options.materials.back().preview.reset();
    options.materials.back().legacyPreview =
        std::make_unique<LUMERIX::utils::Texture<float>>(wvf::sample::rampImage(16, 3));
    const std::string path = filestest::write(m_dir.file("legacy.wvf"), options);
    WvfMaterialHandler handler(wide(path), true, true);
    ASSERT_TRUE(handler.selectFirstMaterial());
    EXPECT_EQ(widths(handler.thumbnails()), std::vector<int>{16});

    // Neither previews nor legacy images: no list at all.
    options.materials.back().legacyPreview.reset();
    const std::string bare = filestest::write(m_dir.file("bare.wvf"), options);
    WvfMaterialHandler bareHandler(wide(bare), true, true);
    ASSERT_TRUE(bareHandler.selectFirstMaterial());
    // With no source at all the result is null, unlike the empty list for a preview collection
    // whose levels were refused. The pointer is compared directly because widths() would hide that
    // difference.
    EXPECT_EQ(bareHandler.thumbnails(), nullptr);
}

TEST_F(MaterialHandler, DescriptorsCarryNameOriginRepresentationsMetadataAndApproval)
{
    SampleFileOptions options;
    options.materials = {material("Approved One", 1), material("Rejected", 2), material("Unrated", 3)};
    options.materials[0].approved = true;
    options.materials[1].approved = false;
    const std::string path = filestest::write(m_dir.file("three.wvf"), options);
    WvfMaterialHandler handler(wide(path), true, true);
    EXPECT_EQ(handler.materialCount(), 3);

    // Listed in the order of materialNames(), since the loop pairs names and values by position.
    // The three names are in the same order by creation and by alphabet. The third material sets
    // no approval, which must read as unset and not as false.
    const std::optional<bool> expected[] = {true, false, std::nullopt};
    int i = 0;
    for (const std::string& name : handler.materialNames()) {
        // Takes the material by name, so no selection has to be made on the handler first.
        const MaterialDescriptorPtr d = handler.newMaterialDescriptorFor(name);
        ASSERT_TRUE(d);
        const auto* single = dynamic_cast<SingleMaterialDescriptor*>(d.get());
        ASSERT_TRUE(single);
        EXPECT_EQ(d->descriptorType(), 0);
        EXPECT_EQ(d->displayName(), wide(name));
        EXPECT_EQ(single->approved(), expected[i++]) << name;
        ASSERT_EQ(single->representations().size(), 1u);
        EXPECT_EQ(single->representations()[0].type, 1);
        EXPECT_EQ(single->preferredRepresentation(), 0);
        ASSERT_TRUE(single->metaDataDocument());
        EXPECT_TRUE(single->metaDataDocument()->rootEntry());
        const auto* origin = dynamic_cast<WvfFileMaterialOrigin*>(d->origin().get());
        ASSERT_TRUE(origin);
        EXPECT_EQ(origin->path(), wide(path));
        EXPECT_EQ(origin->nodeName(), name);
        EXPECT_FALSE(origin->lastModified.is_not_a_date_time());
        EXPECT_EQ(widths(d->thumbnails()), std::vector<int>{64});
    }

    const MaterialDescriptorPtr catalog = handler.createCatalogDescriptor();
    EXPECT_EQ(catalog->descriptorType(), 2);
    // The catalog is named after its file, "three.wvf", without the extension.
    EXPECT_EQ(catalog->displayName(), L"three");
    EXPECT_EQ(dynamic_cast<MaterialCatalogDescriptor*>(catalog.get())->materialCount(), 3);
    // One thumbnail for a file of three materials: the catalog does not gather the previews of all
    // its members.
    EXPECT_EQ(widths(catalog->thumbnails()), std::vector<int>{64});
}

TEST_F(MaterialHandler, MetadataWithAListOfFixedLengthTextsIsRead)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    const std::string path = filestest::writeMaterials(m_dir.file("tags.wvf"), {"Tagged"});
    // h5py stores a list of byte strings as fixed-length texts.
    const auto r = lxtest::runCommand(lxtest::pythonWithScience() + " -c \"import h5py, numpy; f = h5py.File('" +
                                      path + "', 'r+'); f['com.orvex.Materials/Tagged/com.orvex.MetaData/General']"
                                             "['Tags'] = numpy.array([b'wood', b'oak', b'']); f.close()\"");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Opened only after the script has closed the file, so the handler sees the finished dataset.
    WvfMaterialHandler handler(wide(path), true, true);
    ASSERT_TRUE(handler.selectFirstMaterial());
    const MaterialDescriptorPtr d = handler.newMaterialDescriptor();
    ASSERT_TRUE(d);
    const auto& document = dynamic_cast<SingleMaterialDescriptor*>(d.get())->metaDataDocument();
    ASSERT_TRUE(document && document->rootEntry());
    const wvf::WvfDocBaseNode* general = document->rootEntry()->child("General");
    ASSERT_TRUE(general);
    const wvf::WvfVariantType tags = general->property("Tags");
    ASSERT_TRUE(std::holds_alternative<std::vector<base::UString>>(tags));
    const auto& texts = std::get<std::vector<base::UString>>(tags);
    // The array holds texts of four bytes each, the length of "wood". "oak" is therefore padded
    // with one zero byte and the empty text with four. The padding must not show up in the texts,
    // and the empty entry must still count as the third one.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].toWString(), L"wood");
    EXPECT_EQ(texts[1].toWString(), L"oak");
    EXPECT_EQ(texts[2].toWString(), L"");
}

// Fixture for approval. Its file holds two properties of the same name with opposite values in
// different groups, so the answer shows which group a definition set led to.
class MaterialApproval : public filestest::HandlerTest {
protected:
    // A material whose metadata holds Approval/Approved = 1 and Other/Approved = 0.
    std::string approvalFile()
    {
        SampleFileOptions options;
        options.materials.push_back(material("M"));
        options.materials.back().approved = true;
        const std::string path = filestest::write(m_dir.file("approval.wvf"), options);
        // Opens the written file a second time to add the "Other" group, which the sample options
        // do not provide. The object goes out of scope on return, before a test opens the path
        // with a handler.
        wvf::WvfFile file(wide(path), false, false, false);
        auto* other = file.findMaterials()->member("M")->metaData()->getOrCreateChildAs<wvf::WvfMetaDataNode>("Other", true);
        const std::uint8_t zero = 0;
        EXPECT_TRUE(other && other->writeBoolArray("Approved", &zero, 0, nullptr));
        return path;
    }

    // Builds one definition set as XML. WvfNode names the metadata group and WvfProperty the value
    // in it, while the DedicatedProperties part marks that property as the approval. The arguments
    // are pasted in unescaped, so they must not contain characters special to XML.
    static std::string set(const std::string& id, const std::string& group, bool dedicated)
    {
        return "<R ID=\"" + id + "\"><Properties><Group ID=\"G\" WvfNode=\"" + group +
               "\"><Property ID=\"Approved\" DataType=\"Boolean\" WvfProperty=\"Approved\"/></Group></Properties>" +
               (dedicated ? "<DedicatedProperties><Approved ID=\"Approved\"/></DedicatedProperties>" : "") + "</R>";
    }

    // Returns the approval of the fixture's file under the given sets. Each set becomes its own
    // file, set0.xml, set1.xml and so on, in a folder made for this call, so sets from an earlier
    // call do not mix in.
    std::optional<bool> approvalWith(const std::vector<std::string>& sets)
    {
        lxtest::TempDir definitions;
        for (std::size_t i = 0; i < sets.size(); ++i)
            deftest::writeDefinitions(definitions.file("set" + std::to_string(i) + ".xml"), sets[i]);
        // Must come before the handler is asked, because the sets belong to the process and not to
        // a handler. They stay in place after the return, which the test on definitions that
        // cannot be loaded relies on.
        Libraries::Materials::MetaData::WvfMetaDataDefinitionSets::resetForTesting(wide(definitions.path()));
        WvfMaterialHandler handler(wide(m_path), true, true);
        EXPECT_TRUE(handler.selectFirstMaterial());
        return handler.approvalState();
    }

    // The base fixture is set up first because approvalFile() writes through its m_dir.
    void SetUp() override
    {
        HandlerTest::SetUp();
        m_path = approvalFile();
    }

    // The file from approvalFile(), written anew for each test by SetUp(). Tests change only the
    // definition sets around it.
    std::string m_path;
};

TEST_F(MaterialApproval, SetsThatDisagreeGiveFalse)
{
    EXPECT_EQ(approvalWith({set("A", "Approval", true)}), std::optional<bool>(true));
    EXPECT_EQ(approvalWith({set("A", "Other", true)}), std::optional<bool>(false));
    // Set A leads to 1 and set B to 0. The result is false although A is listed first, so one
    // refusal outweighs an approval.
    EXPECT_EQ(approvalWith({set("A", "Approval", true), set("B", "Other", true)}), std::optional<bool>(false));
    // A set without the dedicated property gives nothing.
    EXPECT_EQ(approvalWith({set("A", "Approval", true), set("B", "Other", false)}), std::optional<bool>(true));
    EXPECT_EQ(approvalWith({set("B", "Other", false)}), std::nullopt);
    // A path that leads nowhere gives nothing either.
    EXPECT_EQ(approvalWith({set("A", "Missing", true)}), std::nullopt);
}

TEST_F(MaterialApproval, DefinitionsThatCannotBeLoadedLeaveApprovalUnsetAndTheMaterialReadable)
{
    // The R element is never closed, so the text is not well-formed XML. The file does store an
    // approval of 1, but without usable definitions it must come out as unset.
    EXPECT_EQ(approvalWith({"<R ID=\"A\"><Properties><Unknown/></Properties>"}), std::nullopt);
    // This handler still runs under the broken definitions left by the call above. Selecting and
    // describing the material must work all the same, with only the approval missing.
    WvfMaterialHandler handler(wide(m_path), true, true);
    ASSERT_TRUE(handler.selectFirstMaterial());
    const MaterialDescriptorPtr d = handler.newMaterialDescriptor();
    ASSERT_TRUE(d);
    EXPECT_EQ(dynamic_cast<SingleMaterialDescriptor*>(d.get())->approved(), std::nullopt);
}

TEST_F(MaterialHandler, FolderThumbnailsComeFromTheFirstMaterialFileInNameOrder)
{
    namespace fs = boost::filesystem;
    struct Case {
        const char* first;   // "text", "obsolete" or "good"
        bool thumbnail;
    };
    // The first material file decides what happens next. An unreadable one ends the search with no
    // thumbnail, even though a good file follows. An obsolete one is passed over in favour of the
    // next file. A good one supplies the thumbnail itself.
    for (const Case& c : {Case{"text", false}, Case{"obsolete", true}, Case{"good", true}}) {
        SCOPED_TRACE(c.first);
        const std::string folder = m_dir.file(std::string("folder-") + c.first);
        fs::create_directories(folder + "/a-sub.wvf");  // a folder, passed over
        // Sorts before every other entry, so it would be picked first if the extension were not
        // looked at.
        ASSERT_TRUE(lxtest::writeFileBytes(folder + "/0-notes.txt", "text"));
        const std::string first = folder + "/b.wvf";
        if (std::string(c.first) == "text") {
            ASSERT_TRUE(lxtest::writeFileBytes(first, "not a material file"));
        } else {
            SampleFileOptions options;
            options.materials.push_back(material("First", 1, 128));
            if (std::string(c.first) == "obsolete")
                options.version = wvf::WvfVersion(0, 5, 0);
            filestest::write(first, options);
        }
        // The later file's preview is 256 pixels square, the first's 128.
        SampleFileOptions later;
        later.materials.push_back(material("Later", 2, 256));
        // The upper-case extension matters in the obsolete case: the expected 256 can only come
        // from this file, so the match must ignore case.
        filestest::write(folder + "/c.WVF", later);

        const MaterialDescriptorPtr d = WvfMaterialHandler::createFolderDescriptor(wide(folder));
        EXPECT_EQ(d->descriptorType(), 7);
        EXPECT_EQ(d->displayName(), wide(std::string("folder-") + c.first));
        EXPECT_TRUE(d->hasOriginType(4));
        if (!c.thumbnail) {
            // Accepts a null list as well as an empty one.
            EXPECT_FALSE(d->thumbnails() && !d->thumbnails()->empty());
        } else {
            ASSERT_TRUE(d->thumbnails());
            // The two previews differ in size so that the width tells which file was used: 128
            // means b.wvf and 256 means c.WVF.
            const int expectedLargest = std::string(c.first) == "good" ? 128 : 256;
            EXPECT_EQ(widths(d->thumbnails()).front(), expectedLargest);
        }
    }
    // With a trailing slash the last path component is ".", and that becomes the display name
    // instead of the folder's own name.
    EXPECT_EQ(WvfMaterialHandler::createFolderDescriptor(wide(m_dir.path() + "/"))->displayName(), L".");
}

TEST_F(MaterialHandler, DamagedPreviewsAndTruncatedFilesNeverGiveMoreThanTheirData)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    const std::string path = fileWithPreview("damaged.wvf", {wvf::sample::rampImage(128, 3), EPreviewType::Color, true});
    // Level 0 becomes rank 2 with the same values; level 1 claims a huge
    // width in its layout-free "WidthPixel" while its data stay 64 square.
    const auto r = lxtest::runCommand(
        lxtest::pythonWithScience() + " -c \"import h5py; f = h5py.File('" + path +
        "', 'r+'); g = f['com.orvex.Materials/M/com.orvex.Representations/0/com.orvex.PreviewImages/default']; "
        "d = g['0/Data'][()]; del g['0/Data']; g['0'].create_dataset('Data', data=d.reshape(128, 384)); "
        "g['1'].create_dataset('WidthPixel', data=1000000000); f.close()\"");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    {
        // The inner block ends the handler's life before the file's bytes are read for the
        // truncation cases.
        WvfMaterialHandler handler(wide(path), true, true);
        ASSERT_TRUE(handler.selectFirstMaterial());
        // Bounds of 1 to 256 admit every level by size, so only the damage can keep one out.
        // Reshaping level 0 to 128 by 384 keeps all 128 * 128 * 3 = 49152 values, which leaves its
        // rank as the only thing wrong with it.
        const ThumbnailListPtr list = handler.thumbnails(1, 256);
        ASSERT_TRUE(list);
        for (const auto& t : *list)
            EXPECT_LE(t->width(), 64) << "the rank-2 level gives no thumbnail";
    }

    const std::string bytes = lxtest::readFileBytes(path);
    // Cuts at half, at an eighth and at 600 bytes, so that different amounts of the file's
    // structure survive.
    for (std::size_t keep : {bytes.size() / 2, bytes.size() / 8, std::size_t(600)}) {
        const std::string cut = m_dir.file("cut" + std::to_string(keep) + ".wvf");
        ASSERT_TRUE(lxtest::writeFileBytes(cut, bytes.substr(0, keep)));
        try {
            WvfMaterialHandler handler(wide(cut), true, true);
            // A cut file may open or be refused; both are accepted. What is tested is that reading
            // it ends normally or with InvalidFile. The descriptor itself is not looked at.
            if (handler.selectFirstMaterial())
                handler.newMaterialDescriptor();
        } catch (const WvfException& e) {
            EXPECT_EQ(e.code(), WvfExceptionCode::InvalidFile) << keep;
        }
    }
}

} // namespace

namespace {

// A global because the observer is a plain function without a context argument. Each use sets it
// to zero first.
int g_opensOnDemand = 0;
void countOpenOnDemand(const std::wstring&) { ++g_opensOnDemand; }

// Each thumbnail of `lazy` holds no pixels, and reads those of its eager twin.
void expectPixelsReadAgain(const ThumbnailListPtr& eager, const ThumbnailListPtr& lazy)
{
    // A failed ASSERT in this helper returns only from the helper, so the calling test carries on
    // with its next line.
    ASSERT_TRUE(eager);
    ASSERT_TRUE(lazy);
    ASSERT_EQ(lazy->size(), eager->size());
    for (std::size_t i = 0; i < eager->size(); ++i) {
        const auto& e = *(*eager)[i];
        const auto& l = *(*lazy)[i];
        SCOPED_TRACE("thumbnail " + std::to_string(i));
        // data() is what the thumbnail holds in memory, while pixels() fetches the values again
        // when they were let go.
        EXPECT_EQ(l.data(), nullptr) << "the listed thumbnail lets its pixels go";
        // Width, height and channel count are assertions because their product gives the length of
        // the memcmp below.
        ASSERT_EQ(l.width(), e.width());
        ASSERT_EQ(l.height(), e.height());
        ASSERT_EQ(l.channelCount(), e.channelCount());
        EXPECT_EQ(l.hasAlpha(), e.hasAlpha());
        const auto pixels = l.pixels();
        ASSERT_TRUE(pixels);
        EXPECT_EQ(std::memcmp(pixels.get(), e.data().get(),
                              static_cast<std::size_t>(e.width()) * e.height() * e.channelCount() * sizeof(float)),
                  0);
        EXPECT_EQ(l.data(), nullptr) << "pixels read again are not kept";
    }
}

} // namespace

TEST_F(MaterialHandler, DescriptorsReadOnDemandKeepNoPixelsOrMetadataUntilAskedAndThenReadTheSame)
{
    const std::string single = filestest::writeMaterials(m_dir.file("single.wvf"), {"Only"});
    const std::string catalog = filestest::writeMaterials(m_dir.file("catalog.wvf"), {"A", "B"});
    const std::string layered = filestest::writeLayeredFile(m_dir.file("layered.wvf"));
    SampleFileOptions legacyOptions;
    legacyOptions.materials.push_back(material("Old"));
    legacyOptions.materials.back().preview.reset();
    legacyOptions.materials.back().legacyPreview =
        std::make_unique<LUMERIX::utils::Texture<float>>(wvf::sample::rampImage(16, 3));
    const std::string legacy = filestest::write(m_dir.file("legacy.wvf"), legacyOptions);

    // Builds a descriptor in one of the two modes. The handler is gone when the lambda returns, so
    // a descriptor that reads on demand has to open the file by itself later. The mode is set
    // before anything is created from the handler.
    const auto make = [&](const std::string& path, const std::string& kind, bool onDemand) {
        if (kind == "folder")
            return WvfMaterialHandler::createFolderDescriptor(wide(path), onDemand);
        WvfMaterialHandler handler(wide(path), true, true);
        handler.setReadOnDemand(onDemand);
        if (kind == "catalog")
            return handler.createCatalogDescriptor();
        if (kind == "layered")
            return handler.createMaterialDescriptor();
        handler.selectFirstMaterial();
        return handler.newMaterialDescriptor();
    };
    // The folder case uses the directory that holds the four files above, so it has to run after
    // they are written. In name order catalog.wvf comes first and supplies the thumbnail.
    const std::pair<std::string, std::string> cases[] = {
        {single, "single"}, {legacy, "single"}, {catalog, "catalog"}, {layered, "layered"}, {m_dir.path(), "folder"}};
    for (const auto& [path, kind] : cases) {
        SCOPED_TRACE(kind + " " + path);
        const MaterialDescriptorPtr eager = make(path, kind, false);
        const MaterialDescriptorPtr lazy = make(path, kind, true);
        ASSERT_TRUE(eager);
        ASSERT_TRUE(lazy);
        expectPixelsReadAgain(eager->thumbnails(), lazy->thumbnails());
        if (const auto* multi = dynamic_cast<MultiLayeredMaterialDescriptor*>(lazy.get())) {
            const auto* eagerMulti = dynamic_cast<MultiLayeredMaterialDescriptor*>(eager.get());
            ASSERT_EQ(multi->layers()->size(), eagerMulti->layers()->size());
            for (std::size_t i = 0; i < multi->layers()->size(); ++i)
                expectPixelsReadAgain((*eagerMulti->layers())[i]->thumbnails(), (*multi->layers())[i]->thumbnails());
        }
        const auto* eagerSingle = dynamic_cast<SingleMaterialDescriptor*>(eager.get());
        const auto* lazySingle = dynamic_cast<SingleMaterialDescriptor*>(lazy.get());
        // The remaining checks concern the metadata document of a single material, so the other
        // kinds stop here.
        if (!eagerSingle)
            continue;
        ASSERT_TRUE(lazySingle);
        EXPECT_EQ(lazySingle->metaDataDocument(), nullptr) << "the metadata is not read with the listing";
        g_opensOnDemand = 0;
        // Installed only around this one read, so the opens caused by the pixel checks above and
        // by the copy below are not counted.
        WvfMaterialHandler::setOpenObserverForTesting(&countOpenOnDemand);
        const auto document = lazySingle->readMetaDataDocument();
        WvfMaterialHandler::setOpenObserverForTesting(nullptr);
        EXPECT_EQ(g_opensOnDemand, 1) << "asked for, the document is read from the file";
        ASSERT_TRUE(document);
        ASSERT_TRUE(eagerSingle->metaDataDocument());
        EXPECT_EQ(document->path(), eagerSingle->metaDataDocument()->path());
        ASSERT_TRUE(document->rootEntry());
        EXPECT_EQ(document->rootEntry()->name(), eagerSingle->metaDataDocument()->rootEntry()->name());
        EXPECT_EQ(document->rootEntry()->childCount(), eagerSingle->metaDataDocument()->rootEntry()->childCount());
        // The eager descriptor's own document is the one it holds.
        EXPECT_EQ(eagerSingle->readMetaDataDocument(), eagerSingle->metaDataDocument());
        // A copy shares the reader.
        const MaterialDescriptorPtr copy = lazy->clone();
        EXPECT_TRUE(dynamic_cast<SingleMaterialDescriptor*>(copy.get())->readMetaDataDocument());
    }
}

TEST_F(MaterialHandler, AFileChangedSinceTheListingIsNotOpenedForItsPixelsOrMetadata)
{
    const std::string path = filestest::writeMaterials(m_dir.file("changing.wvf"), {"Only"});
    MaterialDescriptorPtr d;
    {
        // The block destroys the handler before the file is rewritten, so only the descriptor
        // outlives the listing.
        WvfMaterialHandler handler(wide(path), true, true);
        handler.setReadOnDemand(true);
        ASSERT_TRUE(handler.selectFirstMaterial());
        d = handler.newMaterialDescriptor();
    }
    ASSERT_TRUE(d && d->thumbnails() && !d->thumbnails()->empty());

    // Another size and modification time: a file the gate has not seen.
    filestest::writeMaterials(path, {"Only", "Second"});
    // These are expectations and not assertions, so a failure does not leave the test before the
    // observer is removed. The observer is static and would otherwise stay active for later tests.
    g_opensOnDemand = 0;
    WvfMaterialHandler::setOpenObserverForTesting(&countOpenOnDemand);
    EXPECT_EQ(d->thumbnails()->front()->pixels(), nullptr);
    EXPECT_EQ(dynamic_cast<SingleMaterialDescriptor*>(d.get())->readMetaDataDocument(), nullptr);
    WvfMaterialHandler::setOpenObserverForTesting(nullptr);
    // Null results alone could also come from opening the file and failing to read it. A count of
    // zero shows that the change is noticed before the file is opened.
    EXPECT_EQ(g_opensOnDemand, 0);
}
