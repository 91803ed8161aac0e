/*
 * Turns a folder of XML definition files into the process-wide collection of definition sets,
 * loaded at the first request under a mutex. Each file is read into bytes, parsed, checked for
 * nesting and then walked. Groups, lists, properties and structures come first and register their
 * IDs in maps of the reader; links, dedicated properties and dependencies then look definitions up
 * by ID, so this order has to stay. The maps serve one file at a time. Format faults are thrown
 * without a path, which is added where the file was opened, and one bad file ends the whole load.
 */
#include "WvfMetaDataDefinitionsReader.h"

#include "WvfDedicatedProperty.h"

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/FileSystem/Paths.h>
#include <base/Text/Utf8.h>
#include <LUMERIX/utils/XercesSupport.h>
#include <LUMERIX/utils/XmlDocWrapperClass.h>
#include <base/NumberText.h>

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>

#include <boost/filesystem/operations.hpp>
#include <boost/format.hpp>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

namespace Libraries::Materials::MetaData {

using Libraries::Basics::Exceptions::FileFormatException;
using Libraries::Basics::Exceptions::FilesystemException;
using Libraries::Basics::Exceptions::FilesystemExceptionCode;
using LUMERIX::XmlDocWrapperClass;
using Element = XERCES_CPP_NAMESPACE::DOMElement;

namespace {

namespace fs = boost::filesystem;

// Groups and lists are read by recursion, and the document is written back
// as indented text, whose size grows with the square of the nesting: a
// document nested deeper than any definition set needs is refused before
// either happens.
constexpr int kMaxNesting = 256;

// A fault of the file being read; readFile adds the file's path.
[[noreturn]] void fail(const std::wstring& detail)
{
    throw FileFormatException(std::wstring(), detail);
}

[[noreturn]] void fail(const boost::wformat& detail)
{
    fail(detail.str());
}

std::wstring wide(const base::UString& text)
{
    return text.toWString();
}

// The attribute's value, or null when the element has no attribute of that
// (ASCII) name. Compared in place: the reader asks each element for up to
// twenty names, most of them absent.
const XMLCh* findAttribute(const Element* element, const wchar_t* name)
{
    const XERCES_CPP_NAMESPACE::DOMNamedNodeMap* attributes = element->getAttributes();
    if (!attributes)
        return nullptr;
    const XMLSize_t count = attributes->getLength();
    for (XMLSize_t i = 0; i < count; ++i) {
        const XERCES_CPP_NAMESPACE::DOMNode* attribute = attributes->item(i);
        const XMLCh* a = attribute->getNodeName();
        const wchar_t* b = name;
        // The loop stops at the first difference or at the end of either text. Only both ends
        // together count as a match, so "ID" does not match an attribute "IDs". Case counts here,
        // unlike in the child element lookups of firstChild and children.
        while (*a && *b && *a == static_cast<XMLCh>(*b)) {
            ++a;
            ++b;
        }
        if (*a == 0 && *b == 0)
            return attribute->getNodeValue();
    }
    return nullptr;
}

bool has(const Element* element, const wchar_t* name)
{
    return findAttribute(element, name) != nullptr;
}

// The attribute's text; empty when absent.
std::wstring raw(const Element* element, const wchar_t* name)
{
    const XMLCh* value = findAttribute(element, name);
    return value ? LUMERIX::utils::fromXmlText(value) : std::wstring();
}

// Text kind: absent and empty both give the default.
std::wstring text(const Element* element, const wchar_t* name, const wchar_t* defaultValue = L"")
{
    const XMLCh* value = findAttribute(element, name);
    return value && *value ? LUMERIX::utils::fromXmlText(value) : std::wstring(defaultValue);
}

// Text kind as the model keeps it: Xerces' UTF-16 taken over unit by unit.
base::UString utext(const Element* element, const wchar_t* name, const wchar_t* defaultValue = L"")
{
    const XMLCh* value = findAttribute(element, name);
    if (!value || !*value)
        return base::UString(defaultValue);
    return base::UString(std::u16string(reinterpret_cast<const char16_t*>(value)));
}

// Absent and empty both mean not set, so DefaultValue="" gives no default rather than an empty
// one.
std::optional<base::UString> optionalText(const Element* element, const wchar_t* name)
{
    const XMLCh* value = findAttribute(element, name);
    if (!value || !*value)
        return std::nullopt;
    return base::UString(std::u16string(reinterpret_cast<const char16_t*>(value)));
}

// The element's ID goes into the message when there is one, since many elements share a tag and
// the tag alone would not tell which of them holds the bad value.
[[noreturn]] void invalidValue(const Element* element, const wchar_t* name, const std::wstring& value)
{
    const std::wstring tag = XmlDocWrapperClass::elementName(element);
    if (has(element, L"ID"))
        fail(boost::wformat(L"Attribute \"%s\" of <%s ID = %s> has an invalid value \"%s\"") % name % tag %
             raw(element, L"ID") % value);
    fail(boost::wformat(L"Attribute \"%s\" of <%s> has an invalid value \"%s\"") % name % tag % value);
}

// Changes only A to Z, so the result does not depend on the locale and other letters stay as they
// are.
std::wstring asciiLower(std::wstring text)
{
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

// Four words are known, in any case of letters: "Yes" gives true and "NO" gives false, while "1",
// "0" and an empty text give nothing.
std::optional<bool> booleanWord(const std::wstring& value)
{
    const std::wstring word = asciiLower(value);
    if (word == L"true" || word == L"yes")
        return true;
    if (word == L"false" || word == L"no")
        return false;
    return std::nullopt;
}

// Only an absent attribute gives the default. One that is present but empty is an invalid value
// here, unlike in readNumber, where empty counts as absent.
bool readBool(const Element* element, const wchar_t* name, bool defaultValue)
{
    if (!has(element, name))
        return defaultValue;
    const std::wstring value = raw(element, name);
    const std::optional<bool> flag = booleanWord(value);
    if (!flag)
        invalidValue(element, name, value);
    return *flag;
}

std::optional<bool> readOptionalBool(const Element* element, const wchar_t* name,
                                     std::optional<bool> absentValue = std::nullopt)
{
    if (!has(element, name))
        return absentValue;
    // The false passed on is never used, as the attribute is known to be present at this point.
    return readBool(element, name, false);
}

// Number texts are ASCII; anything else cannot be one.
bool narrowed(const std::wstring& text, std::string& out)
{
    out.clear();
    for (wchar_t c : text) {
        // wchar_t is signed on some platforms, so the lower bound catches negative values as well
        // as the zero character.
        if (c <= 0 || c > 0x7f)
            return false;
        out.push_back(static_cast<char>(c));
    }
    return true;
}

// Reads an int for T = int and goes through parseFloat for any other type; a text that does not
// parse ends in invalidValue. Callers deal with the empty text first, since its meaning differs
// between them.
template <typename T>
T parsed(const Element* element, const wchar_t* name, const std::wstring& value)
{
    std::string narrow;
    T number{};
    if (!narrowed(value, narrow))
        invalidValue(element, name, value);
    bool ok = false;
    if constexpr (std::is_same_v<T, int>)
        ok = base::parseInt(narrow, number);
    else
        ok = base::parseFloat(narrow, number);
    if (!ok)
        invalidValue(element, name, value);
    return number;
}

// Integer and decimal kinds: absent and empty both give the default.
template <typename T>
T readNumber(const Element* element, const wchar_t* name, T defaultValue)
{
    const std::wstring value = raw(element, name);
    if (value.empty())
        return defaultValue;
    return parsed<T>(element, name, value);
}

// Optional integer and decimal kinds: absent is not set, empty is 0.
template <typename T>
std::optional<T> readOptionalNumber(const Element* element, const wchar_t* name)
{
    if (!has(element, name))
        return std::nullopt;
    const std::wstring value = raw(element, name);
    // MinLength="" therefore sets a length of 0, while leaving the attribute out sets nothing.
    if (value.empty())
        return T{};
    return parsed<T>(element, name, value);
}

bool isBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

// Split at every slash and backslash, separators not merged, each piece
// trimmed.
WvfNodePath splitNodePath(const std::wstring& text)
{
    WvfNodePath path;
    std::size_t start = 0;
    for (;;) {
        // Each round cuts one piece, from start up to the next separator or the end of the text.
        // "A/ B//C" gives "A", "B", an empty piece and "C". An empty text gives one empty piece,
        // so the returned path is never empty.
        const std::size_t end = text.find_first_of(L"/\\", start);
        std::size_t first = start;
        std::size_t last = end == std::wstring::npos ? text.size() : end;
        while (first < last && isBlank(text[first]))
            ++first;
        while (last > first && isBlank(text[last - 1]))
            --last;
        path.emplace_back(text.substr(first, last - first));
        if (end == std::wstring::npos)
            break;
        start = end + 1;
    }
    return path;
}

WvfNodePath readNodePath(const Element* element, const WvfNodePath& enclosingPath)
{
    // An element's own WvfNode replaces the inherited path as a whole and is not appended to it:
    // inside a group with "A/B", a property with "C" has the path C.
    if (!has(element, L"WvfNode"))
        return enclosingPath;
    return splitNodePath(raw(element, L"WvfNode"));
}

WvfDataType readDataType(const Element* element)
{
    const std::wstring value = raw(element, L"DataType");
    if (value.empty())
        return WvfDataType::String;
    static const std::pair<const wchar_t*, WvfDataType> kKeywords[] = {
        {L"string", WvfDataType::String},   {L"datetime", WvfDataType::DateTime},
        {L"boolean", WvfDataType::Boolean}, {L"integer", WvfDataType::Integer},
        {L"decimal", WvfDataType::Decimal}, {L"enumeration", WvfDataType::Enumeration},
    };
    // The case of the letters does not matter. Structures are not in the table, because they have
    // an element of their own that readStructure handles. Only an absent or empty DataType means
    // String; an unknown word fails.
    const std::wstring word = asciiLower(value);
    for (const auto& keyword : kKeywords)
        if (word == keyword.first)
            return keyword.second;
    fail(boost::wformat(L"Unknown data type \"%s\" found") % value);
}

char16_t asciiUpper(char16_t c)
{
    // Limited to ASCII, so that comparing tags gives the same answer under every locale.
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Whether a tag equals an (ASCII) name exactly, or without regard to the case
// of its letters.
bool tagIs(const Element* element, const wchar_t* name, bool ignoreCase)
{
    const XMLCh* tag = element->getTagName();
    for (; *tag && *name; ++tag, ++name) {
        const char16_t a = static_cast<char16_t>(*tag);
        const char16_t b = static_cast<char16_t>(*name);
        if (ignoreCase ? asciiUpper(a) != asciiUpper(b) : a != b)
            return false;
    }
    // Both texts must have ended, or "List" would match "ListItem".
    return *tag == 0 && *name == 0;
}

// Element children by the plain sibling links: Xerces' element-only
// traversal casts each node on its way, which costs more than the test of the
// node type.
const Element* firstElement(const XERCES_CPP_NAMESPACE::DOMNode* node)
{
    // The given node itself is tested first, so callers pass a first child or a next sibling. Text
    // and comment nodes are stepped over, and a null node gives null.
    for (; node; node = node->getNextSibling())
        if (node->getNodeType() == XERCES_CPP_NAMESPACE::DOMNode::ELEMENT_NODE)
            return static_cast<const Element*>(node);
    return nullptr;
}

const Element* firstChildElement(const Element* element)
{
    return firstElement(element->getFirstChild());
}

const Element* nextElement(const Element* element)
{
    return firstElement(element->getNextSibling());
}

// The first direct child element with that name, compared without regard to case.
const Element* firstChild(const Element* element, const wchar_t* name)
{
    for (const Element* c = firstChildElement(element); c; c = nextElement(c))
        if (tagIs(c, name, true))
            return c;
    return nullptr;
}

// Every direct child element with that name, compared without regard to case.
std::vector<const Element*> children(const Element* element, const wchar_t* name)
{
    std::vector<const Element*> found;
    for (const Element* c = firstChildElement(element); c; c = nextElement(c))
        if (tagIs(c, name, true))
            found.push_back(c);
    return found;
}

bool holdsId(const std::vector<WvfBaseDefinitionPtr>& list, const base::UString& id)
{
    // Every pointer looked at is dereferenced, so the list must hold no null. completeDependency
    // passes lists that readOverrides filled with newly made definitions.
    return std::any_of(list.begin(), list.end(),
                       [&](const WvfBaseDefinitionPtr& definition) { return definition->id() == id; });
}

bool endsInXml(const std::string& name)
{
    // Shorter names are turned away first, as the unsigned subtraction below would wrap around.
    // Only the last three characters are compared, in any case of letters, so "A.XML" counts; the
    // dot is not part of the test.
    if (name.size() < 3)
        return false;
    std::string tail = name.substr(name.size() - 3);
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return tail == "xml";
}

std::wstring fromUtf8(const std::string& text)
{
    std::wstring out;
    // Text that is not valid UTF-8 is read as Latin-1, in which every byte stands for a character,
    // so the message is not lost.
    if (Libraries::Basics::text::decodeUtf8(text, out))
        return out;
    return Libraries::Basics::text::decodeLatin1(text);
}

// Whether elements nest deeper than `limit` levels below the root, found
// without recursion.
bool nestedDeeperThan(const Element* root, int limit)
{
    using XERCES_CPP_NAMESPACE::DOMNode;
    // Walks the tree in document order with one node pointer and a depth counter: down to the
    // first child, otherwise up to a node that has a next sibling, then across. The root has depth
    // 0, so with a limit of 256 an element 256 levels below it passes and one at 257 is refused.
    // Text nodes change the depth like others but are not refused themselves.
    const DOMNode* node = root;
    int depth = 0;
    for (;;) {
        if (depth > limit && node->getNodeType() == DOMNode::ELEMENT_NODE)
            return true;
        if (const DOMNode* first = node->getFirstChild()) {
            node = first;
            ++depth;
            continue;
        }
        // The climb stops at the root, whose own siblings do not belong to the walk. Arriving
        // there means that everything was visited; a root without children ends here at once.
        while (node != root && !node->getNextSibling()) {
            node = node->getParentNode();
            --depth;
        }
        if (node == root)
            return false;
        node = node->getNextSibling();
    }
}

// ---- the process-wide collection --------------------------------------------

struct Collection {
    std::mutex mutex;
    WvfMetaDataDefinitionSetsPtr sets;
    std::wstring folder;
    unsigned loads = 0;
};

Collection& collection()
{
    // Made on the first call, and the language guarantees that concurrent first calls make it
    // once. It can therefore be used during program start as well.
    static Collection instance;
    return instance;
}

} // namespace

WvfMetaDataDefinitionSetsPtr WvfMetaDataDefinitionSets::instance()
{
    Collection& c = collection();
    // Held through the whole load, so threads that ask at the same time wait and then get the same
    // sets. The mutex is not recursive: nothing reached from readAll may call instance().
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.sets) {
        // Counted ahead of the read, so a load that fails is counted too.
        ++c.loads;
        try {
            c.sets = WvfMetaDataDefinitionsReader().readAll(c.folder);
        } catch (...) {
            // Never retried: one report of a bad definitions folder per run.
            c.sets = std::make_shared<WvfMetaDataDefinitionSets>();
            // The caller that triggered the load gets the exception. Later callers find the empty
            // collection and get that without an error.
            throw;
        }
    }
    return c.sets;
}

std::wstring WvfMetaDataDefinitionSets::widenPath(const std::string& text)
{
    return Libraries::Basics::fromFileSystemPath(fs::path(text));
}

void WvfMetaDataDefinitionSets::resetForTesting(const std::wstring& folder)
{
    Collection& c = collection();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Drops the collection's own reference only, so sets still held elsewhere stay alive. The next
    // instance() call loads again from the given folder, or from the default one when the name is
    // empty.
    c.sets.reset();
    c.folder = folder;
    c.loads = 0;
}

unsigned WvfMetaDataDefinitionSets::loadsForTesting()
{
    Collection& c = collection();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.loads;
}

// ---- folder and file --------------------------------------------------------

WvfMetaDataDefinitionSetsPtr WvfMetaDataDefinitionsReader::readAll(const std::wstring& folder)
{
    // An empty folder name stands for the definitions folder that belongs to the executable; any
    // other name is used as given.
    const std::wstring directory = folder.empty()
        ? Libraries::Basics::pathInExecutableDirectory(WvfMetaDataDefinitionSets::widenPath("Data/Wvf/Definitions"))
        : folder;
    const fs::path directoryPath = Libraries::Basics::toFileSystemPath(directory);
    boost::system::error_code error;
    // The form with an error code keeps Boost from throwing its own exception, so a folder that is
    // missing or cannot be queried is reported as FolderNotFound with its name.
    const fs::file_status status = fs::status(directoryPath, error);
    if (error || !fs::exists(status))
        throw FilesystemException(FilesystemExceptionCode::FolderNotFound, directory);

    // Taken in name order: the order entries come in differs between runs
    // and file systems, and the first set is the one the program shows.
    std::vector<fs::path> files;
    // Takes the folder's own entries and does not go into subfolders. An entry whose type cannot
    // be determined does not count as a regular file and is skipped without an error.
    for (fs::directory_iterator it(directoryPath), end; it != end; ++it) {
        boost::system::error_code entryError;
        if (fs::is_regular_file(it->path(), entryError) && endsInXml(it->path().filename().string()))
            files.push_back(it->path());
    }
    // Names are compared character by character without regard to language, so upper case sorts
    // before lower case: "B.xml" comes before "a.xml".
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });

    auto sets = std::make_shared<WvfMetaDataDefinitionSets>();
    for (const fs::path& file : files) {
        // Opened by the name the folder gave, which need not be UTF-8; the
        // wide form only names the file in messages.
        const std::wstring name = Libraries::Basics::fromFileSystemPath(file.filename());
        // An exception from any file leaves readAll, so a caller gets the sets of all files or
        // none.
        sets->push_back(readFileAt(file.string(), Libraries::Basics::joinPath(directory, name)));
    }
    return sets;
}

WvfMetaDataDefinitionsPtr WvfMetaDataDefinitionsReader::readFile(const std::wstring& path)
{
    return readFileAt(Libraries::Basics::toFileSystemPath(path).string(), path);
}

WvfMetaDataDefinitionsPtr WvfMetaDataDefinitionsReader::readFileAt(const std::string& nativePath,
                                                                   const std::wstring& path)
{
    // Set before anything can fail, because readDocument names this file in its own exception and
    // the handler below adds it to format faults.
    m_currentFile = path;
    std::string bytes;
    {
        // Binary mode hands the bytes over unchanged. They are parsed here and kept in the set,
        // where xmlText parses them again.
        std::FILE* file = std::fopen(nativePath.c_str(), "rb");
        if (!file)
            throw FilesystemException(FilesystemExceptionCode::FileNotReadable, path);
        char buffer[65536];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.append(buffer, n);
        // fread returns 0 at the end of the file and on an error alike. ferror tells the two
        // apart, and it has to be asked before the file is closed.
        const bool failed = std::ferror(file) != 0;
        std::fclose(file);
        if (failed)
            throw FilesystemException(FilesystemExceptionCode::FileNotReadable, path);
    }
    try {
        return readDocument(std::move(bytes));
    } catch (const FileFormatException& e) {
        // Only format faults need this step, since the FilesystemException thrown by readDocument
        // already carries the path. The detail is passed on unchanged.
        throw FileFormatException(m_currentFile, e.detail());
    }
}

WvfMetaDataDefinitionsPtr WvfMetaDataDefinitionsReader::readDocument(std::string bytes)
{
    boost::shared_ptr<XmlDocWrapperClass> document;
    try {
        // The bytes are only read here, as they move into the set at the end. The document owns
        // its elements, so it has to live for as long as the Element pointers taken from it are
        // used.
        document = XmlDocWrapperClass::parseString(bytes);
    } catch (const std::exception& e) {
        // The parser stops far deeper than a definition set may go: such a
        // document is refused as any other that nests too deep.
        const std::string what = e.what();
        const std::string refusal = LUMERIX::utils::kXmlNestingRefusal;
        // Only the end of the message is compared, so text in front of the refusal does not
        // matter. The size test comes first because the subtraction would wrap around for a
        // shorter message.
        if (what.size() >= refusal.size() && what.compare(what.size() - refusal.size(), refusal.size(), refusal) == 0)
            fail(boost::wformat(L"Elements nested deeper than %d levels") % kMaxNesting);
        fail(fromUtf8(e.what()));
    }
    const Element* root = document->documentElement();
    if (!root)
        throw FilesystemException(FilesystemExceptionCode::FileNotReadable, m_currentFile);
    // Has to come before readChildren, which reaches itself again through readGroup and readList
    // and so uses more stack with every level.
    if (nestedDeeperThan(root, kMaxNesting))
        fail(boost::wformat(L"Elements nested deeper than %d levels") % kMaxNesting);

    auto set = std::make_shared<WvfMetaDataDefinitions>();
    set->setId(utext(root, L"ID"));
    set->setDisplayName(utext(root, L"DisplayName"));
    set->setWvfNode(utext(root, L"WvfNode"));
    set->setXmlNode(utext(root, L"XmlNode"));
    set->setXmlEncoding(utext(root, L"XmlEncoding", L"utf-8"));

    // IDs are unique within one file, not across files. Without this, a second file read by the
    // same reader would fail on an ID the first one used, or could link to a definition of the
    // other set.
    m_definitionsById.clear();
    m_enumerationValues.clear();
    m_linkedIds.clear();

    // A file without Properties is accepted and leaves the root group empty. The root's own
    // WvfNode is stored in the set but not inherited: the path starts out empty.
    if (const Element* properties = firstChild(root, L"Properties"))
        readChildren(properties, WvfNodePath(), *set->rootGroup());
    // A link may name a property further down in the file, so links wait until every definition is
    // registered. The two steps after it search the same map.
    resolveLinkedProperties();
    readDedicatedProperties(root, *set);
    readDependencies(root, *set);

    set->setXmlSource(std::move(bytes));
    return set;
}

// ---- groups, lists and properties -------------------------------------------

void WvfMetaDataDefinitionsReader::readChildren(const Element* element, const WvfNodePath& enclosingPath,
                                                WvfGroupDefinition& parent)
{
    // Tags are compared with their case here, so <property> is passed over without an error, as is
    // any other unknown element. A structure is added as a property, which is why readList has to
    // look for structures among the item's properties.
    for (const Element* child = firstChildElement(element); child; child = nextElement(child)) {
        if (tagIs(child, L"Group", false))
            parent.addGroup(readGroup(child, enclosingPath));
        else if (tagIs(child, L"List", false))
            parent.addList(readList(child, enclosingPath));
        else if (tagIs(child, L"Property", false))
            parent.addProperty(readProperty(child, enclosingPath));
        else if (tagIs(child, L"Structure", false))
            parent.addProperty(readStructure(child, enclosingPath));
    }
}

void WvfMetaDataDefinitionsReader::registerId(const WvfBaseDefinitionPtr& definition)
{
    // Groups, lists, properties, structures and structure members share one space of IDs. A
    // missing ID is read as an empty text and treated like any other, so the second definition
    // without an ID fails as a duplicate.
    if (!m_definitionsById.emplace(definition->id(), definition).second)
        fail(boost::wformat(L"Duplicate ID \"%s\" found") % wide(definition->id()));
}

WvfGroupDefinitionPtr WvfMetaDataDefinitionsReader::readGroup(const Element* element,
                                                              const WvfNodePath& enclosingPath)
{
    auto group = std::make_shared<WvfGroupDefinition>();
    group->setId(utext(element, L"ID"));
    group->setDisplayName(utext(element, L"DisplayName"));
    // A group that says nothing is visible, whereas properties and the group overrides of
    // dependencies leave the flag unset.
    group->setVisible(readOptionalBool(element, L"Visible", true));
    // The group does not keep this path. It only serves the children that have no WvfNode of their
    // own.
    const WvfNodePath path = readNodePath(element, enclosingPath);
    registerId(group);
    readChildren(element, path, *group);
    return group;
}

WvfListDefinitionPtr WvfMetaDataDefinitionsReader::readList(const Element* element, const WvfNodePath& enclosingPath)
{
    auto list = std::make_shared<WvfListDefinition>();
    list->setId(utext(element, L"ID"));
    list->setVisible(readOptionalBool(element, L"Visible", true));
    list->setWvfNodePath(readNodePath(element, enclosingPath));
    registerId(list);
    const std::wstring id = wide(list->id());
    // The path is empty when neither the list nor any group around it has a WvfNode. An attribute
    // that is present gives at least one piece, even when its text is empty.
    if (list->wvfNodePath().empty())
        fail(boost::wformat(L"No Wvf node path defined for list \"%s\"") % id);

    auto item = std::make_shared<WvfListItemDefinition>();
    // Attached before ListItem is looked for, so a list without that element still has an item
    // definition, with no properties in it. Only a ListItem that is present must hold properties.
    list->setListItem(item);
    const Element* listItem = firstChild(element, L"ListItem");
    if (!listItem)
        return list;
    // The list's path is not handed down: an item property without a WvfNode has an empty path.
    // Item properties still register their IDs with all others of the file.
    readChildren(listItem, WvfNodePath(), *item);
    if (item->properties().empty())
        fail(boost::wformat(L"No list items defined for list \"%s\"") % id);
    if (!item->groups().empty() || !item->lists().empty())
        fail(boost::wformat(L"List \"%s\": groups or lists in lists are not supported") % id);
    // Structures arrive among the properties, so the test for groups and lists above does not
    // catch them. The data type is an int in the model, hence the casts.
    for (const WvfPropertyDefinitionPtr& property : item->properties()) {
        const int type = property->dataType();
        if (type == static_cast<int>(WvfDataType::DateTime) || type == static_cast<int>(WvfDataType::Structure))
            fail(boost::wformat(
                     L"List \"%s\": lists only support String, Boolean, Integer, Decimal and Enumeration properties") %
                 id);
    }
    const std::wstring defaultProperty = text(listItem, L"DefaultProperty");
    if (!defaultProperty.empty()) {
        const base::UString wanted(defaultProperty);
        // Only the item's own properties are searched, so the ID of a property elsewhere in the
        // file counts as not found.
        for (const WvfPropertyDefinitionPtr& property : item->properties()) {
            if (property->id() == wanted) {
                item->setDefaultProperty(property);
                break;
            }
        }
        if (!item->defaultProperty())
            fail(boost::wformat(L"Default list item property \"%s\" not found") % defaultProperty);
    }
    return list;
}

void WvfMetaDataDefinitionsReader::readCommonAttributes(const Element* element, const WvfNodePath& enclosingPath,
                                                        WvfPropertyDefinition& property)
{
    property.setId(utext(element, L"ID"));
    property.setDisplayName(utext(element, L"DisplayName"));
    property.setDescription(utext(element, L"Description"));
    property.setWvfNodePath(readNodePath(element, enclosingPath));
    property.setWvfProperty(utext(element, L"WvfProperty"));
    // These four flags stay unset when the attribute is missing, so that "not stated" differs from
    // false. Searchable has no such third state and becomes true.
    property.setRequired(readOptionalBool(element, L"Required"));
    property.setEditable(readOptionalBool(element, L"Editable"));
    property.setKsrApproval(readOptionalBool(element, L"KSRApproval"));
    property.setVisible(readOptionalBool(element, L"Visible"));
    property.setSearchable(readBool(element, L"Searchable", true));
}

WvfPropertyDefinitionPtr WvfMetaDataDefinitionsReader::readProperty(const Element* element,
                                                                    const WvfNodePath& enclosingPath)
{
    const WvfDataType type = readDataType(element);
    WvfPropertyDefinitionPtr result;
    switch (type) {
    // Serves String, the one remaining type that readDataType can return. A switch chooses by
    // value, so the place of this label does not matter.
    default: {
        auto property = std::make_shared<WvfStringDefinition>();
        readCommonAttributes(element, enclosingPath, *property);
        property->setDefaultText(optionalText(element, L"DefaultValue"));
        property->setMinLength(readOptionalNumber<int>(element, L"MinLength"));
        property->setMaxLength(readOptionalNumber<int>(element, L"MaxLength"));
        result = property;
        break;
    }
    case WvfDataType::DateTime: {
        auto property = std::make_shared<WvfDateTimeDefinition>();
        readCommonAttributes(element, enclosingPath, *property);
        property->setUseCurrentAsDefault(readBool(element, L"UseCurrentAsDefault", false));
        result = property;
        break;
    }
    case WvfDataType::Boolean: {
        auto property = std::make_shared<WvfBoolDefinition>();
        readCommonAttributes(element, enclosingPath, *property);
        property->setDefaultBool(readOptionalBool(element, L"DefaultValue"));
        property->setFalseText(utext(element, L"FalseText", L"False"));
        property->setTrueText(utext(element, L"TrueText", L"True"));
        result = property;
        break;
    }
    case WvfDataType::Integer: {
        auto property = std::make_shared<WvfIntDefinition>();
        readCommonAttributes(element, enclosingPath, *property);
        property->setMinimum(readOptionalNumber<int>(element, L"MinValue"));
        property->setMaximum(readOptionalNumber<int>(element, L"MaxValue"));
        property->setDefaultInt(readOptionalNumber<int>(element, L"DefaultValue"));
        property->setStepSize(readNumber<int>(element, L"StepSize", 1));
        result = property;
        break;
    }
    case WvfDataType::Decimal: {
        auto property = std::make_shared<WvfFloatDefinition>();
        readCommonAttributes(element, enclosingPath, *property);
        property->setMinimum(readOptionalNumber<float>(element, L"MinValue"));
        property->setMaximum(readOptionalNumber<float>(element, L"MaxValue"));
        property->setDefaultFloat(readOptionalNumber<float>(element, L"DefaultValue"));
        property->setDecimals(readNumber<int>(element, L"Decimals", 2));
        property->setStepSize(readNumber<float>(element, L"StepSize", 1.0f));
        result = property;
        break;
    }
    case WvfDataType::Enumeration: {
        auto property = std::make_shared<WvfEnumerationDefinition>();
        readCommonAttributes(element, enclosingPath, *property);
        property->setDefaultText(optionalText(element, L"DefaultValue"));
        // operator[] creates the entry, so an enumeration without values is known too, with an
        // empty set. readDependency checks source values against these sets, and readOverrides
        // adds to them.
        std::set<base::UString>& known = m_enumerationValues[property->id()];
        bool defaultFound = false;
        for (const Element* child : children(element, L"Value")) {
            auto value = std::make_shared<WvfEnumerationValue>(utext(child, L"DisplayName"), utext(child, L"WvfValue"));
            property->addValue(value);
            known.insert(value->wvfValue());
            defaultFound = defaultFound || (property->defaultText() && value->wvfValue() == *property->defaultText());
        }
        // The default is matched against WvfValue, not against the display name, and only after
        // the loop because it may name any of the values. With the values "a" and "b", a default
        // of "c" fails.
        if (property->defaultText() && !defaultFound)
            fail(boost::wformat(L"Unknown default value \"%s\" found for property ID \"%s\"") %
                 wide(*property->defaultText()) % wide(property->id()));
        result = property;
        break;
    }
    }
    // Comes before the link is noted, so each ID in m_linkedIds is registered and belongs to a
    // property. resolveLinkedProperties relies on this when it uses at() and does not test its
    // cast for null.
    registerId(result);
    const std::wstring linked = text(element, L"LinkedProperty");
    if (!linked.empty())
        m_linkedIds[result->id()] = linked;
    return result;
}

WvfPropertyDefinitionPtr WvfMetaDataDefinitionsReader::readStructure(const Element* element,
                                                                     const WvfNodePath& enclosingPath)
{
    auto structure = std::make_shared<WvfStructureDefinition>();
    readCommonAttributes(element, enclosingPath, *structure);
    structure->setUnitId(optionalText(element, L"UnitID"));
    registerId(structure);
    const std::wstring id = wide(structure->id());
    for (const Element* child : children(element, L"Property")) {
        // readProperty registers the member under its own ID, so links, dedicated properties and
        // dependencies can name a member directly. A member without a WvfNode inherits the path
        // around the structure, not one given on the structure itself.
        structure->addMember(readProperty(child, enclosingPath));
        // Looks at the attributes as written, because the finished member could not tell: its
        // Searchable is true both when left out and when stated as true.
        if (has(child, L"Required") || has(child, L"Editable") || has(child, L"Visible") || has(child, L"Searchable"))
            fail(boost::wformat(L"Structure \"%s\": the attributes Required, Editable, Visible and Searchable must "
                                L"not be specified in each property, but in the structure itself") %
                 id);
        // KSRApproval differs from the four attributes above: members may state it as long as the
        // structure does not.
        if (structure->ksrApproval() && has(child, L"KSRApproval"))
            fail(boost::wformat(L"Structure \"%s\": the attributes KSRApproval must not be specified in property "
                                L"when specified in the structure itself") %
                 id);
    }
    // The unit has to be one of the structure's own members, so it can be checked only after all
    // of them were read.
    if (const std::optional<base::UString>& unit = structure->unitId()) {
        const auto& members = structure->members();
        if (std::none_of(members.begin(), members.end(),
                         [&](const WvfPropertyDefinitionPtr& member) { return member->id() == *unit; }))
            fail(boost::wformat(L"Unit ID \"%s\" not found in structure \"%s\"") % wide(*unit) % id);
    }
    return structure;
}

void WvfMetaDataDefinitionsReader::resolveLinkedProperties()
{
    // In ID order (the links are keyed by the linking property's ID), each
    // property completed from its link as the link is at that moment: a chain
    // resolves only as far as that order allows.
    for (const auto& [id, linkedId] : m_linkedIds) {
        auto property = std::dynamic_pointer_cast<WvfPropertyDefinition>(m_definitionsById.at(id));
        if (linkedId == id)
            fail(boost::wformat(L"The property \"%s\" is linked to itself") % wide(id));
        auto target = m_definitionsById.find(linkedId);
        if (target == m_definitionsById.end())
            fail(boost::wformat(L"Linked property \"%s\" not found") % wide(linkedId));
        auto linked = std::dynamic_pointer_cast<WvfPropertyDefinition>(target->second);
        if (!linked)
            fail(boost::wformat(L"Linked property \"%s\" is not a property") % wide(linkedId));
        // Tested ahead of completeFrom, so a property is only completed from one of its own data
        // type.
        if (linked->dataType() != property->dataType())
            fail(boost::wformat(L"Linked property \"%s\" has different data type") % wide(linkedId));
        property->setLinkedProperty(linked);
        // If B links to A and C links to B, B is completed first, and C is then completed from a B
        // that already is. If A links to B and B links to C, A is completed from B before B is
        // completed from C.
        property->completeFrom(*linked);
    }
}

// ---- dedicated properties ---------------------------------------------------

void WvfMetaDataDefinitionsReader::readDedicatedProperties(const Element* root, WvfMetaDataDefinitions& set)
{
    const Element* dedicated = firstChild(root, L"DedicatedProperties");
    if (!dedicated)
        return;
    // Goes by the table of known keys and not by the document: an element with another name is
    // ignored, a key without an element stays unmapped, and of two elements with the same name the
    // first counts.
    for (const WvfDedicatedPropertyInfo& info : wvfDedicatedProperties()) {
        const Element* keyElement = firstChild(dedicated, info.name);
        if (!keyElement)
            continue;
        const std::wstring id = text(keyElement, L"ID");
        auto found = m_definitionsById.find(base::UString(id));
        // An unknown ID gives null, and casting null gives null again, so an unknown ID and a
        // definition of the wrong kind end in the same message.
        const WvfBaseDefinitionPtr definition = found == m_definitionsById.end() ? nullptr : found->second;
        const int key = static_cast<int>(info.key);
        // A negative data type in the table marks a key that names a list. There is no type to
        // compare then, only the kind of the definition.
        if (info.dataType < 0) {
            auto list = std::dynamic_pointer_cast<WvfListDefinition>(definition);
            if (!list)
                fail(boost::wformat(L"Property ID \"%s\" for dedicated list property \"%s\" not found") % id %
                     info.name);
            set.addDedicatedProperty(key, list);
            continue;
        }
        auto property = std::dynamic_pointer_cast<WvfPropertyDefinition>(definition);
        if (!property)
            fail(boost::wformat(L"Property ID \"%s\" for dedicated property \"%s\" not found") % id % info.name);
        if (property->dataType() != info.dataType)
            fail(boost::wformat(L"Unexpected data type for dedicated property \"%s\"") % info.name);
        set.addDedicatedProperty(key, property);
    }
}

// ---- dependencies -----------------------------------------------------------

void WvfMetaDataDefinitionsReader::readDependencies(const Element* root, WvfMetaDataDefinitions& set)
{
    const Element* dependencies = firstChild(root, L"Dependencies");
    if (!dependencies)
        return;
    for (const Element* element : children(dependencies, L"Dependency")) {
        WvfDependencyDefinitionPtr dependency = readDependency(element);
        // The source is not null here, as readDependency fails without one. A second Dependency
        // element for the same source is refused by addDependency, so all values of a source
        // belong in one element.
        set.addDependency(dependency->source()->id(), dependency);
    }
}

namespace {

// The base definitions of every overridden ID, and each value's list
// completed with the base definitions of the IDs it does not override.
template <typename Dependency, typename Registry>
void completeDependency(Dependency& dependency, const std::set<base::UString>& overriddenIds,
                        const Registry& definitionsById)
{
    // Suppose true overrides P and false overrides Q. The base list becomes P and Q as first
    // defined; the list of true becomes its own P followed by the base Q, and the list of false
    // its own Q followed by the base P. at() finds each ID, because an override takes its ID from
    // a registered definition.
    auto base = std::make_shared<std::vector<WvfBaseDefinitionPtr>>();
    for (const base::UString& id : overriddenIds)
        base->push_back(definitionsById.at(id));
    dependency.setBaseDefinitions(base);
    for (const auto& entry : dependency.valueDefinitions()) {
        // The map is const, but it holds shared pointers, so the lists can be extended in place.
        // None of them is null, as readDependency makes a list for every value it adds.
        std::vector<WvfBaseDefinitionPtr>& list = *entry.second;
        const std::vector<WvfBaseDefinitionPtr> own = list;
        for (const base::UString& id : overriddenIds)
            if (!holdsId(own, id))
                list.push_back(definitionsById.at(id));
    }
}

} // namespace

WvfDependencyDefinitionPtr WvfMetaDataDefinitionsReader::readDependency(const Element* element)
{
    const std::wstring sourceId = text(element, L"SourceID");
    auto found = m_definitionsById.find(base::UString(sourceId));
    auto source = found == m_definitionsById.end()
        ? nullptr
        : std::dynamic_pointer_cast<WvfPropertyDefinition>(found->second);
    if (!source)
        fail(boost::wformat(L"Dependency source property ID \"%s\" not found") % sourceId);
    const int type = source->dataType();
    const bool isBoolean = type == static_cast<int>(WvfDataType::Boolean);
    if (!isBoolean && type != static_cast<int>(WvfDataType::Enumeration))
        fail(boost::wformat(L"Dependencies for data type %d not supported") % type);

    std::shared_ptr<WvfBoolDependency> flags;
    std::shared_ptr<WvfEnumerationDependency> choices;
    WvfDependencyDefinitionPtr dependency;
    // flags or choices keeps the concrete type, which adding values needs, while dependency shares
    // the same object under the base type for returning it. Just one of the two is set, matching
    // isBoolean.
    if (isBoolean)
        dependency = flags = std::make_shared<WvfBoolDependency>(source);
    else
        dependency = choices = std::make_shared<WvfEnumerationDependency>(source);
    dependency->setApplyDefaultValues(readBool(element, L"ApplyDefaultValues", false));

    std::set<base::UString> overriddenIds;
    for (const Element* sourceValue : children(element, L"SourceValue")) {
        // Read as written, so for an enumeration a missing WvfValue is the empty text and passes
        // only if the enumeration has a value with that text. A Boolean has no such value, so the
        // attribute is required there.
        const std::wstring valueText = raw(sourceValue, L"WvfValue");
        auto list = std::make_shared<std::vector<WvfBaseDefinitionPtr>>();
        if (isBoolean) {
            if (!has(sourceValue, L"WvfValue"))
                fail(boost::wformat(L"No source value defined for dependency \"%s\"") % sourceId);
            const bool value = readBool(sourceValue, L"WvfValue", false);
            // Compared after conversion and not as text: "yes" and "true" are the same source
            // value, and the second one is refused.
            if (flags->valueDefinitions().count(value))
                fail(boost::wformat(L"Duplicate source value found for dependency \"%s\"") % sourceId);
            readOverrides(sourceValue, valueText, list);
            flags->addValueDefinitions(value, list);
        } else {
            const base::UString value(valueText);
            if (choices->valueDefinitions().count(value))
                fail(boost::wformat(L"Duplicate source value \"%s\" found for dependency \"%s\"") % valueText %
                     sourceId);
            // The known values include those that overrides read earlier added to this
            // enumeration, so the order of the Dependency elements can decide whether a source
            // value is accepted.
            const auto known = m_enumerationValues.find(source->id());
            if (known == m_enumerationValues.end() || !known->second.count(value))
                fail(boost::wformat(L"Unknown source value \"%s\" found for dependency \"%s\"") % valueText %
                     sourceId);
            readOverrides(sourceValue, valueText, list);
            choices->addValueDefinitions(value, list);
        }
        // The set keeps an ID once even if several values override it, so the base list has no
        // duplicates.
        for (const WvfBaseDefinitionPtr& definition : *list)
            overriddenIds.insert(definition->id());
    }
    // Only after the last value are all overridden IDs known. Completing each list inside the loop
    // would leave out the IDs that later values override.
    if (isBoolean)
        completeDependency(*flags, overriddenIds, m_definitionsById);
    else
        completeDependency(*choices, overriddenIds, m_definitionsById);
    return dependency;
}

void WvfMetaDataDefinitionsReader::readOverrides(const Element* sourceValue, const std::wstring& valueText,
                                                 const WvfDefinitionList& list)
{
    // Covers this one source value, as another value may override the same property again. Groups
    // have a set of their own below; the two cannot clash, because an ID belongs to a single
    // definition.
    std::set<base::UString> properties;
    for (const Element* element : children(sourceValue, L"Property")) {
        const std::wstring id = text(element, L"ID");
        auto found = m_definitionsById.find(base::UString(id));
        auto base = found == m_definitionsById.end()
            ? nullptr
            : std::dynamic_pointer_cast<WvfPropertyDefinition>(found->second);
        if (!base)
            fail(boost::wformat(L"Dependency base property ID \"%s\" for source value \"%s\" not found") % id %
                 valueText);
        if (!properties.insert(base->id()).second)
            fail(boost::wformat(L"Duplicate dependency property ID \"%s\" found for source value \"%s\"") % id %
                 valueText);

        // The word override is an ordinary name here, since it has a special meaning only in the
        // declaration of a member function.
        WvfPropertyDefinitionPtr override;
        // The type comes from the base definition, and a DataType attribute on the override is not
        // read. Only the default, the flags and the values of an enumeration are taken over;
        // limits, step sizes and display texts written here have no effect.
        switch (static_cast<WvfDataType>(base->dataType())) {
        case WvfDataType::DateTime: {
            auto property = std::make_shared<WvfDateTimeDefinition>();
            property->setUseCurrentAsDefault(readBool(element, L"UseCurrentAsDefault", false));
            override = property;
            break;
        }
        case WvfDataType::Boolean: {
            auto property = std::make_shared<WvfBoolDefinition>();
            property->setDefaultBool(readOptionalBool(element, L"DefaultValue"));
            override = property;
            break;
        }
        case WvfDataType::Integer: {
            auto property = std::make_shared<WvfIntDefinition>();
            property->setDefaultInt(readOptionalNumber<int>(element, L"DefaultValue"));
            override = property;
            break;
        }
        case WvfDataType::Decimal: {
            auto property = std::make_shared<WvfFloatDefinition>();
            property->setDefaultFloat(readOptionalNumber<float>(element, L"DefaultValue"));
            override = property;
            break;
        }
        case WvfDataType::Enumeration: {
            auto property = std::make_shared<WvfEnumerationDefinition>();
            property->setDefaultText(optionalText(element, L"DefaultValue"));
            // Values listed here join those known from the definition itself. The default,
            // however, must be among the values of this very override, so a DefaultValue without
            // any Value element fails even if the base definition has that value.
            std::set<base::UString>& known = m_enumerationValues[base->id()];
            bool defaultFound = false;
            for (const Element* child : children(element, L"Value")) {
                auto value =
                    std::make_shared<WvfEnumerationValue>(utext(child, L"DisplayName"), utext(child, L"WvfValue"));
                property->addValue(value);
                known.insert(value->wvfValue());
                defaultFound =
                    defaultFound || (property->defaultText() && value->wvfValue() == *property->defaultText());
            }
            if (property->defaultText() && !defaultFound)
                fail(boost::wformat(L"Unknown default value \"%s\" found for dependency property ID \"%s\"") %
                     wide(*property->defaultText()) % id);
            override = property;
            break;
        }
        default: {
            // Strings, and structures: a structure's override carries a text
            // default only, as a String definition with the structure's ID.
            auto property = std::make_shared<WvfStringDefinition>();
            property->setDefaultText(optionalText(element, L"DefaultValue"));
            override = property;
            break;
        }
        }
        // The shared ID is what ties the override to its base: completeDependency and affects both
        // compare by it. The override is not registered, as its ID would be refused as a
        // duplicate.
        override->setId(base->id());
        override->setDependencyOverride(true);
        // A missing attribute leaves the flag unset and is not filled in from the base here, so
        // the override shows which flags it states. Searchable is not read for overrides.
        override->setRequired(readOptionalBool(element, L"Required"));
        override->setEditable(readOptionalBool(element, L"Editable"));
        override->setKsrApproval(readOptionalBool(element, L"KSRApproval"));
        override->setVisible(readOptionalBool(element, L"Visible"));
        list->push_back(override);
    }

    std::set<base::UString> groups;
    // Groups follow the properties in the list, whatever their order in the file. Visible is the
    // one attribute read besides the ID, and children of the Group element are ignored.
    for (const Element* element : children(sourceValue, L"Group")) {
        const std::wstring id = text(element, L"ID");
        auto found = m_definitionsById.find(base::UString(id));
        auto base = found == m_definitionsById.end()
            ? nullptr
            : std::dynamic_pointer_cast<WvfGroupDefinition>(found->second);
        if (!base)
            fail(boost::wformat(L"Dependency base group ID \"%s\" for source value \"%s\" not found") % id %
                 valueText);
        if (!groups.insert(base->id()).second)
            fail(boost::wformat(L"Duplicate dependency group ID \"%s\" found for source value \"%s\"") % id %
                 valueText);
        auto override = std::make_shared<WvfGroupDefinition>();
        override->setId(base->id());
        override->setDependencyOverride(true);
        // No default is given, unlike in readGroup, so an override that does not mention Visible
        // leaves it unset instead of turning the group visible.
        override->setVisible(readOptionalBool(element, L"Visible"));
        list->push_back(override);
    }
}

} // namespace Libraries::Materials::MetaData
