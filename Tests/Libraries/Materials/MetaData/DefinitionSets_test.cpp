// The process-wide collection, and the program's own definition set.

#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/FileSystem/Paths.h>
#include <Libraries/Materials/MetaData/WvfDedicatedProperty.h>

#include "DefinitionsTestSupport.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace Libraries::Materials::MetaData;
using deftest::narrow;
using deftest::wide;

std::string standardFolder()
{
    return lxtest::binaryDir() + "/Data/Wvf/Definitions";
}

class DefinitionSets : public ::testing::Test {
protected:
    // GoogleTest runs this even when an ASSERT has ended the test body early, so a load or a
    // remembered failure does not reach the next test, and the load counter starts afresh.
    void TearDown() override { WvfMetaDataDefinitionSets::resetForTesting(std::wstring()); }
};

TEST_F(DefinitionSets, InstanceLoadsOnceForEightThreadsAtOnce)
{
    lxtest::TempDir dir;
    // One file per set, with the ids 0, 1 and 2, which gives the size of 3 expected below.
    for (int i = 0; i < 3; ++i)
        deftest::writeDefinitions(dir.file("set" + std::to_string(i) + ".xml"),
                                  "<R ID=\"" + std::to_string(i) + "\"><Properties><Property ID=\"P\"/></Properties></R>");
    // The files must be in place before the threads start, since the first instance() call reads
    // the folder as it is then.
    WvfMetaDataDefinitionSets::resetForTesting(wide(dir.path()));

    // The promise is a starting gate. Each task holds its own copy of the shared_future, all on
    // one state, so a single set_value releases the eight waiting threads together and their first
    // calls overlap as far as possible.
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::vector<std::future<WvfMetaDataDefinitionSetsPtr>> results;
    for (int i = 0; i < 8; ++i)
        results.push_back(std::async(std::launch::async, [start] {
            start.wait();
            return WvfMetaDataDefinitionSets::instance();
        }));
    // This has to come before any result.get(): the tasks wait for the gate, so collecting a
    // result first would block forever.
    go.set_value();
    std::vector<WvfMetaDataDefinitionSetsPtr> sets;
    for (auto& result : results)
        sets.push_back(result.get());
    // The counter counts loads, not calls: eight calls here and a ninth below still leave it at 1.
    EXPECT_EQ(WvfMetaDataDefinitionSets::loadsForTesting(), 1u);
    ASSERT_TRUE(sets[0]);
    EXPECT_EQ(sets[0]->size(), 3u);
    // Shared pointers are compared, so this demands the very same object for each thread, not
    // merely equal contents.
    for (const auto& s : sets)
        EXPECT_EQ(s, sets[0]);
    EXPECT_EQ(WvfMetaDataDefinitionSets::instance(), sets[0]);
    EXPECT_EQ(WvfMetaDataDefinitionSets::loadsForTesting(), 1u);
}

TEST_F(DefinitionSets, AfterAFailureTheCollectionStaysEmptyAndQuiet)
{
    lxtest::TempDir dir;
    deftest::writeDefinitions(dir.file("a.xml"), "<R><Properties><Property ID=\"P\"/></Properties></R>");
    // The data type "x" is not one the reader accepts. This one file makes the whole folder fail,
    // although a.xml beside it would load.
    deftest::writeDefinitions(dir.file("b.xml"), "<R><Properties><Property ID=\"P\" DataType=\"x\"/></Properties></R>");
    WvfMetaDataDefinitionSets::resetForTesting(wide(dir.path()));
    EXPECT_THROW(WvfMetaDataDefinitionSets::instance(), Libraries::Basics::Exceptions::FileFormatException);
    // Mending the folder changes nothing for this run.
    boost::filesystem::remove(dir.file("b.xml"));
    // Declared outside the macro because EXPECT_NO_THROW runs its statement in a block of its own,
    // and the result is needed after it.
    WvfMetaDataDefinitionSetsPtr later;
    EXPECT_NO_THROW(later = WvfMetaDataDefinitionSets::instance());
    // After a failure callers get an empty collection rather than a null pointer, so they can go
    // on using the result without a special case.
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->empty());
    EXPECT_NO_THROW(WvfMetaDataDefinitionSets::instance());
    // The failed attempt counts as the one load. The two later calls did not try again, or this
    // would be 2 or 3.
    EXPECT_EQ(WvfMetaDataDefinitionSets::loadsForTesting(), 1u);
}

TEST_F(DefinitionSets, TheDefaultFolderIsBesideTheExecutable)
{
    EXPECT_EQ(WvfMetaDataDefinitionSets::widenPath("Data/Wvf/Definitions"), L"Data/Wvf/Definitions");
    const std::wstring folder = Libraries::Basics::pathInExecutableDirectory(L"Data/Wvf/Definitions");
    // Whether the folder lies beside the test executable depends on the build layout, so both
    // outcomes are covered: a present folder must load, a missing one must be reported.
    if (boost::filesystem::is_directory(narrow(folder))) {
        EXPECT_NO_THROW(WvfMetaDataDefinitionsReader().readAll(std::wstring()));
        return;
    }
    try {
        WvfMetaDataDefinitionsReader().readAll(std::wstring());
        // FAIL records the failure and returns from the test; it does not throw, so the handler
        // below cannot swallow it.
        FAIL() << "a missing definitions folder loaded";
    } catch (const Libraries::Basics::Exceptions::FilesystemException& e) {
        EXPECT_EQ(e.code(), Libraries::Basics::Exceptions::FilesystemExceptionCode::FolderNotFound);
        // The exception carries the resolved folder, which shows that the reader turned the empty
        // argument into the path beside the executable.
        EXPECT_EQ(e.path(), folder);
    }
}

// The set's text is written on first demand, once, whichever thread asks.
TEST_F(DefinitionSets, TheDocumentTextIsMadeOnceForAnyThread)
{
    lxtest::TempDir dir;
    const std::string path = deftest::writeDefinitions(
        dir.file("d.xml"), "<R ID=\"r\"><!-- note --><Properties><Property ID=\"P\"/></Properties></R>");
    const auto set = WvfMetaDataDefinitionsReader().readFile(wide(path));
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::vector<std::future<const std::string*>> texts;
    for (int i = 0; i < 8; ++i)
        texts.push_back(std::async(std::launch::async, [start, set] {
            start.wait();
            // The address is returned, not a copy of the text, so that equal results prove one
            // shared string. The pointers stay usable after the tasks end because the test itself
            // still holds the set.
            return &set->xmlText();
        }));
    go.set_value();
    const std::string* first = texts[0].get();
    for (std::size_t i = 1; i < texts.size(); ++i)
        EXPECT_EQ(texts[i].get(), first);
    // The root element and the comment both have to survive into the text, so it reflects the
    // document and not just the definitions taken from it.
    EXPECT_NE(first->find("<R ID=\"r\">"), std::string::npos);
    EXPECT_NE(first->find("<!-- note -->"), std::string::npos);
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // prefix test.
    EXPECT_EQ(first->rfind("<?xml", 0), 0u);

    WvfMetaDataDefinitions made;
    // A text given by hand comes back exactly as given, without an XML declaration put in front.
    made.setXmlText("<given/>");
    EXPECT_EQ(made.xmlText(), "<given/>");
}

// ---- the program's own definition set ---------------------------------------

TEST(StandardDefinitions, IsWellFormedForAnIndependentParser)
{
    LXTEST_REQUIRE_PROGRAM("xmllint");
    const std::string file = lxtest::sourceDir() + "/Data/Wvf/Definitions/Standard.xml";
    // With --noout xmllint prints no document, so any output is a diagnostic. That is why the
    // output is checked as well as the exit code: a warning can leave the code at 0.
    const lxtest::CommandResult result = lxtest::runCommand("xmllint --noout '" + file + "'");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(result.output.empty()) << result.output;
}

TEST(StandardDefinitions, IsCopiedIntoTheBuildTree)
{
    // The xmllint test reads the source tree and the golden test reads the build tree. Byte
    // equality ties the two, so a stale copy shows up here.
    EXPECT_EQ(lxtest::readFileBytes(standardFolder() + "/Standard.xml"),
              lxtest::readFileBytes(lxtest::sourceDir() + "/Data/Wvf/Definitions/Standard.xml"));
}

std::string utf8(const base::UString& text)
{
    std::string out;
    for (wchar_t c : text.toWString())
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// An unset value gives an empty string, a set one a leading space, the name and the value, such as
// " visible=false". The leading space lets calls be chained without separators.
std::string flag(const char* name, const std::optional<bool>& value)
{
    return value ? std::string(" ") + name + "=" + (*value ? "true" : "false") : std::string();
}

// Joins the steps with slashes, so the path a, b becomes "a/b"; an empty path gives an empty
// string.
std::string path(const WvfNodePath& nodePath)
{
    std::string out;
    for (std::size_t i = 0; i < nodePath.size(); ++i)
        out += (i ? "/" : "") + utf8(nodePath[i]);
    return out;
}

// An absent bound prints nothing while a bound of 0 prints as " min=0", so the two cannot be
// confused in the golden text.
template <typename T>
std::string number(const char* name, const std::optional<T>& value)
{
    if (!value)
        return std::string();
    std::ostringstream out;
    out << " " << name << "=" << *value;
    return out.str();
}

// Indexed directly with dataType(), so the order must follow the numbers of WvfDataType, and a new
// type needs its entry at its own number.
const char* const kTypeNames[] = {"String", "DateTime", "Boolean", "Integer", "Decimal", "Enumeration", "Structure"};

void printProperty(std::ostream& out, const WvfPropertyDefinition& p, const std::string& indent)
{
    out << indent << kTypeNames[p.dataType()] << " " << utf8(p.id()) << " \"" << utf8(p.displayName()) << "\"";
    if (!p.wvfNodePath().empty())
        out << " node=" << path(p.wvfNodePath());
    if (!p.wvfProperty().empty())
        out << " property=" << utf8(p.wvfProperty());
    // Unlike the flags before it, searchable leaves a mark only when it does not hold.
    out << flag("visible", p.visible()) << flag("required", p.required()) << flag("editable", p.editable())
        << flag("ksr", p.ksrApproval()) << (p.searchable() ? "" : " unsearchable");
    // Only the id of the linked property is printed; its fields appear where it is defined.
    if (p.linkedProperty())
        out << " linked=" << utf8(p.linkedProperty()->id());
    if (const auto* s = dynamic_cast<const WvfStringDefinition*>(&p)) {
        if (s->defaultText())
            out << " default=" << utf8(*s->defaultText());
        out << number("minLength", s->minLength()) << number("maxLength", s->maxLength());
    } else if (const auto* t = dynamic_cast<const WvfDateTimeDefinition*>(&p)) {
        out << (t->useCurrentAsDefault() ? " now" : "");
    } else if (const auto* b = dynamic_cast<const WvfBoolDefinition*>(&p)) {
        out << flag("default", b->defaultBool()) << " texts=" << utf8(b->trueText()) << "|" << utf8(b->falseText());
    } else if (const auto* i = dynamic_cast<const WvfIntDefinition*>(&p)) {
        out << number("min", i->minimum()) << number("max", i->maximum()) << number("default", i->defaultInt())
            << " step=" << i->stepSize();
    } else if (const auto* d = dynamic_cast<const WvfFloatDefinition*>(&p)) {
        out << number("min", d->minimum()) << number("max", d->maximum()) << number("default", d->defaultFloat())
            << " decimals=" << d->decimals() << " step=" << d->stepSize();
    } else if (const auto* e = dynamic_cast<const WvfEnumerationDefinition*>(&p)) {
        if (e->defaultText())
            out << " default=" << utf8(*e->defaultText());
        // Each value is written as stored text, colon, display name, in list order, for example "
        // values=red:Red,blue:Blue".
        out << " values=";
        for (std::size_t k = 0; k < e->values().size(); ++k)
            out << (k ? "," : "") << utf8(e->values()[k]->wvfValue()) << ":" << utf8(e->values()[k]->displayName());
    } else if (const auto* st = dynamic_cast<const WvfStructureDefinition*>(&p)) {
        if (st->unitId())
            out << " unit=" << utf8(*st->unitId());
        // A structure ends its own line before its members, which follow two spaces deeper through
        // the same function. The return below then keeps the shared line end from adding a blank
        // line.
        out << "\n";
        for (const auto& member : st->members())
            printProperty(out, *member, indent + "  ");
        return;
    }
    out << "\n";
}

void printGroup(std::ostream& out, const WvfGroupDefinition& group, const std::string& indent)
{
    out << indent << "Group " << utf8(group.id()) << " \"" << utf8(group.displayName()) << "\""
        << flag("visible", group.visible()) << "\n";
    for (const auto& p : group.properties())
        printProperty(out, *p, indent + "  ");
    // A list line sits two spaces inside its group, so the properties of its item go four spaces
    // in. Each list must have its list item, which is dereferenced directly.
    for (const auto& list : group.lists()) {
        out << indent << "  List " << utf8(list->id()) << " node=" << path(list->wvfNodePath())
            << flag("visible", list->visible());
        if (list->listItem()->defaultProperty())
            out << " default=" << utf8(list->listItem()->defaultProperty()->id());
        out << "\n";
        for (const auto& p : list->listItem()->properties())
            printProperty(out, *p, indent + "    ");
    }
    for (const auto& g : group.groups())
        printGroup(out, *g, indent + "  ");
}

void printList(std::ostream& out, const WvfDefinitionList& list)
{
    for (const auto& d : *list) {
        out << "    " << utf8(d->id()) << (d->dependencyOverride() ? " override" : " base") << flag("visible", d->visible());
        if (const auto* p = dynamic_cast<const WvfPropertyDefinition*>(d.get())) {
            out << flag("required", p->required());
            if (d->dependencyOverride()) {
                if (auto value = p->defaultValue()) {
                    // A bool is spelled out here as true or false; a value of another alternative
                    // makes get_if return null and goes through toText.
                    if (const bool* b = std::get_if<bool>(&value->base()))
                        out << " default=" << (*b ? "true" : "false");
                    else
                        out << " default=" << utf8(value->toText());
                }
            }
        }
        out << "\n";
    }
}

std::string describe(const WvfMetaDataDefinitions& set)
{
    std::ostringstream out;
    out << "Set " << utf8(set.id()) << " \"" << utf8(set.displayName()) << "\" node=" << utf8(set.wvfNode())
        << " xml=" << utf8(set.xmlNode()) << " encoding=" << utf8(set.xmlEncoding()) << "\n";
    printGroup(out, *set.rootGroup(), "");
    for (const auto& [source, dependency] : set.dependencies()) {
        out << "Dependency " << utf8(source) << (dependency->applyDefaultValues() ? " applyDefaults" : "") << "\n";
        out << "  base\n";
        printList(out, dependency->baseDefinitions());
        if (const auto* flags = dynamic_cast<const WvfBoolDependency*>(dependency.get()))
            for (const auto& [value, list] : flags->valueDefinitions()) {
                out << "  value " << (value ? "true" : "false") << "\n";
                printList(out, list);
            }
        if (const auto* choices = dynamic_cast<const WvfEnumerationDependency*>(dependency.get()))
            for (const auto& [value, list] : choices->valueDefinitions()) {
                out << "  value " << utf8(value) << "\n";
                printList(out, list);
            }
    }
    for (const auto& info : wvfDedicatedProperties()) {
        const int key = static_cast<int>(info.key);
        out << "Dedicated " << key << " " << narrow(info.name) << " -> ";
        // A key may be mapped to a property or to a list. A key with neither still gets a line, so
        // a lost mapping changes the text instead of vanishing from it.
        if (auto p = set.dedicatedProperty(key))
            out << utf8(p->id()) << " " << kTypeNames[p->dataType()];
        else if (auto l = set.dedicatedList(key))
            out << utf8(l->id()) << " List";
        else
            out << "(none)";
        out << "\n";
    }
    return out.str();
}

// The tree, the dependency lists and the dedicated keys as read, against the
// text reviewed when the set was written (kept beside this test).
TEST(StandardDefinitions, LoadsAsItsGoldenText)
{
    const auto sets = WvfMetaDataDefinitionsReader().readAll(wide(standardFolder()));
    // Fatal on purpose: front() on an empty collection would be undefined.
    ASSERT_EQ(sets->size(), 1u);
    const WvfMetaDataDefinitions& set = *sets->front();
    const std::string actual = describe(set);
    const std::string golden =
        lxtest::readFileBytes(lxtest::sourceDir() + "/Tests/Libraries/Materials/MetaData/Standard.golden.txt");
    // After a deliberate change of the set: LX_WRITE_GOLDEN=<file> writes the
    // text read, to be reviewed against Standard.xml before it replaces the golden one.
    if (const char* out = std::getenv("LX_WRITE_GOLDEN"))
        lxtest::writeFileBytes(out, actual);
    // The comparison runs even when the text has just been written out, so a changed set keeps
    // failing until the golden file is replaced.
    EXPECT_EQ(actual, golden);

    // The key the program asks for.
    const auto approved = set.dedicatedProperty(static_cast<int>(WvfDedicatedProperty::Approved));
    ASSERT_TRUE(approved);
    EXPECT_EQ(approved->dataType(), static_cast<int>(WvfDataType::Boolean));
    // Every key is mapped.
    for (const auto& info : wvfDedicatedProperties())
        EXPECT_TRUE(set.dedicatedProperty(static_cast<int>(info.key)) || set.dedicatedList(static_cast<int>(info.key)))
            << narrow(info.name);
}

} // namespace
