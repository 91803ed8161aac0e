/*
 * Checks the reference-counted node tree of a document: how children are ordered, found and
 * refused, what a release destroys, and how properties and their flags are stored and converted.
 * Entries hang below the root of a document, and a change to one of them can mark that document as
 * modified. A new document already starts out modified, so tests of that flag clear it first and
 * then make the call in question. Reference counting is tried on nodes without a document, so that
 * the counts alone decide what is destroyed.
 */
#include <Wvf/document/WvfDocBaseNode.h>
#include <Wvf/document/WvfDocument.h>

#include "DocumentTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using wvf::WvfDocBaseNode;
using wvf::WvfDocEntry;
using wvf::WvfDocument;
using wvf::WvfVariantType;
using doctest::Severity;

using Names = std::vector<std::string>;

Names namesOf(const WvfDocBaseNode& node, bool inSequence)
{
    // The seed is missing from the lists the tests expect, so childNames has to replace what the
    // vector held; appending would fail the comparisons.
    Names names{"stale"};
    node.childNames(names, inSequence);
    return names;
}

// A node that counts its destructions, to see what a release frees.
struct Counted : WvfDocBaseNode {
    // Keeps a reference to the caller's counter, which therefore has to outlive the nodes.
    Counted(const std::string& name, int& deaths) : WvfDocBaseNode(name, "com.orvex.Regular"), deaths(deaths) {}
    ~Counted() override { ++deaths; }
    int& deaths;
};

TEST(WvfDocBaseNode, ChildrenInSequenceAndByName)
{
    WvfDocument doc("M", "com.orvex.Material");
    WvfDocEntry* root = doc.rootEntry();
    for (const char* name : {"b", "a", "c"})
        ASSERT_NE(root->addChildEntry(name, "com.orvex.Regular", false), nullptr);
    EXPECT_EQ(namesOf(*root, true), (Names{"b", "a", "c"}));
    EXPECT_EQ(namesOf(*root, false), (Names{"a", "b", "c"}));

    // A second child named a is refused and nothing is listed anew.
    EXPECT_EQ(root->addChildEntry("a", "com.orvex.Data", false), nullptr);
    // Made with new because an accepted child would be owned through its parent's reference. Both
    // calls refuse it and its count stays 0, so the test still owns it and has to delete it.
    auto* loose = new WvfDocEntry(&doc, "a", "com.orvex.Data");
    EXPECT_EQ(root->addChild(loose), nullptr);
    EXPECT_EQ(root->insertChild(root->child("c"), loose), nullptr);
    EXPECT_EQ(loose->refCount(), 0);
    delete loose;
    EXPECT_EQ(namesOf(*root, true), (Names{"b", "a", "c"}));
    // Still Regular: the refused Data entries did not replace the first a. Case counts in a
    // lookup, so A finds nothing.
    EXPECT_EQ(root->child("a")->type(), "com.orvex.Regular");
    EXPECT_EQ(root->child("A"), nullptr);
    EXPECT_EQ(root->child("a")->parent(), root);
    EXPECT_EQ(root->child("a")->refCount(), 1);
}

TEST(WvfDocBaseNode, InsertBeforeASibling)
{
    struct Case {
        const char* name;
        const char* before;   // null: no sibling given
        Names sequence;
    };
    const Case cases[] = {
        {"before b", "b", {"a", "x", "b", "c"}},
        {"before a", "a", {"x", "a", "b", "c"}},
        {"before an unknown name", "zz", {"a", "b", "c", "x"}},
        {"without a sibling", nullptr, {"a", "b", "c", "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WvfDocument doc("M", "com.orvex.Material");
        WvfDocEntry* root = doc.rootEntry();
        for (const char* name : {"a", "b", "c"})
            root->addChildEntry(name, "com.orvex.Regular", false);
        // This entry is never added to the root; at most it shares a name with a child there. The
        // expected sequences hold only if the position is found by name rather than by address,
        // and an unknown name falls back to the end.
        WvfDocEntry sibling(&doc, c.before ? c.before : "", "com.orvex.Regular");
        WvfDocEntry* x = root->addChildEntry("x", "com.orvex.Regular", false, c.before ? &sibling : nullptr);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(namesOf(*root, true), c.sequence);
        EXPECT_EQ(namesOf(*root, false), (Names{"a", "b", "c", "x"}));
        EXPECT_EQ(x->parent(), root);
        EXPECT_EQ(x->document(), &doc);
    }
}

// Each child gets its first reference from addChild, and the extra addRef raises the middle node
// to 2. Releasing the parent takes it to 0 and destroys it, which lowers the child to 1. The
// child's own release then destroys it and, through it, the grandchild: 1 destruction, then 3.
TEST(WvfDocBaseNode, ReferenceCounting)
{
    int deaths = 0;
    auto* parent = new Counted("p", deaths);
    parent->addRef();
    auto* child = new Counted("c", deaths);
    auto* grandchild = new Counted("g", deaths);
    ASSERT_EQ(parent->addChild(child), child);
    ASSERT_EQ(child->addChild(grandchild), grandchild);
    child->addRef();   // held elsewhere too
    parent->release();
    EXPECT_EQ(deaths, 1);   // the parent only: the child is still held
    EXPECT_EQ(child->refCount(), 1);
    child->release();
    EXPECT_EQ(deaths, 3);

    // A release without a reference raises and changes nothing.
    WvfDocBaseNode orphan("o", "com.orvex.Regular");
    try {
        orphan.release();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("EXCEPTION(", 0), 0u) << what;
        EXPECT_NE(what.find("): Bad ref count!"), std::string::npos) << what;
    }
    EXPECT_EQ(orphan.refCount(), 0);
}

TEST(WvfDocBaseNode, PropertiesAndTheirFlags)
{
    WvfDocument doc("M", "com.orvex.Material");
    WvfDocEntry* root = doc.rootEntry();
    WvfDocEntry* entry = root->addChildEntry("node", "com.orvex.Regular", false);
    doc.setModified(false);

    EXPECT_FALSE(entry->hasProperty("missing"));
    // A missing property reads as false, just like a stored false, so only hasProperty tells the
    // two apart.
    EXPECT_TRUE(entry->property("missing") == WvfVariantType(false));
    EXPECT_FALSE(entry->markPropertyModified("missing"));
    EXPECT_FALSE(doc.modified());

    struct Case {
        const char* name;
        int flags;
        bool flagA;
        bool flagB;
    };
    // For a new property bit 0 sets flagA and bit 1 clears flagB, starting from false and true: 2
    // gives false, false and 3 gives true, false. -1 has both bits set yet leaves the defaults, as
    // 0 does.
    const Case cases[] = {
        {"flags 0", 0, false, true},
        {"flags 1", 1, true, true},
        {"flags 2", 2, false, false},
        {"flags 3", 3, true, false},
        {"flags -1", -1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, since the previous setProperty left the document modified and the
        // check below would pass by itself.
        doc.setModified(false);
        EXPECT_TRUE(entry->setProperty(c.name, WvfVariantType(5), c.flags, false));
        const wvf::WvfDocProperty& p = entry->properties().at(c.name);
        EXPECT_TRUE(p.value == WvfVariantType(5));
        EXPECT_TRUE(p.name.empty());
        EXPECT_EQ(p.flagA, c.flagA);
        EXPECT_EQ(p.flagB, c.flagB);
        EXPECT_TRUE(p.modified);
        EXPECT_TRUE(doc.modified());
    }
    // Flags of 0 keep what an earlier call set.
    entry->setProperty("flags 3", WvfVariantType(6), 0, false);
    EXPECT_TRUE(entry->properties().at("flags 3").flagA);
    EXPECT_FALSE(entry->properties().at("flags 3").flagB);

    EXPECT_EQ(entry->removeProperty("flags 3"), 1u);
    EXPECT_EQ(entry->removeProperty("flags 3"), 0u);
    EXPECT_FALSE(entry->hasProperty("flags 3"));

    // A plain node has no document to mark.
    WvfDocBaseNode plain("plain", "com.orvex.Regular");
    plain.setProperty("p", WvfVariantType(1.5f), 0, false);
    EXPECT_TRUE(plain.properties().at("p").modified);
}

TEST(WvfDocBaseNode, SetPropertyWithConversion)
{
    WvfDocument doc("M", "com.orvex.Material");
    WvfDocEntry* entry = doc.rootEntry()->addChildEntry("node", "com.orvex.Regular", false);
    entry->setProperty("count", WvfVariantType(1), 0, false);
    entry->setProperty("size", WvfVariantType(base::SizeT<int>(640, 480)), 0, false);
    // Setting the properties marked both records and the document; the marks are cleared so that a
    // later one can only come from the converting call.
    entry->propertyRecord("count").modified = false;
    entry->propertyRecord("size").modified = false;
    doc.setModified(false);

    {
        base::logging::CaptureSink sink;
        // The stored int keeps its type: 2.5 is truncated to 2, and the warning gives the place as
        // entry name, dot, property name.
        entry->setProperty("count", WvfVariantType(2.5f), 3, true);
        EXPECT_TRUE(entry->property("count") == WvfVariantType(2));
        EXPECT_EQ(doctest::messages(sink, Severity::warning),
                  (std::vector<std::string>{"Convert float to int: possible loss of information (node.count)"}));
        // The flags are not applied with a conversion.
        EXPECT_FALSE(entry->properties().at("count").flagA);
        EXPECT_TRUE(entry->properties().at("count").modified);
        EXPECT_TRUE(doc.modified());
    }
    // Without conversion the new value replaces the old one together with its type, so the int
    // becomes a float.
    entry->setProperty("count", WvfVariantType(2.5f), 0, false);
    EXPECT_TRUE(entry->property("count") == WvfVariantType(2.5f));

    doc.setModified(false);
    // The text cannot become a size, and the exception leaves the value, the record's mark and the
    // document's mark as they were: a failed conversion has no partial effect.
    EXPECT_THROW(entry->setProperty("size", WvfVariantType(base::UString(L"(1, 2)")), 0, true), std::runtime_error);
    EXPECT_TRUE(entry->property("size") == WvfVariantType(base::SizeT<int>(640, 480)));
    EXPECT_FALSE(entry->properties().at("size").modified);
    EXPECT_FALSE(doc.modified());

    // A conversion into a missing property is no conversion: the value is taken as it is.
    entry->setProperty("new", WvfVariantType(base::UString(L"x")), 0, true);
    EXPECT_TRUE(entry->property("new") == WvfVariantType(base::UString(L"x")));
}

TEST(WvfDocBaseNode, DocumentModifiedFlag)
{
    WvfDocument doc("Fabric", "com.orvex.Material");
    EXPECT_TRUE(doc.modified());
    ASSERT_NE(doc.rootEntry(), nullptr);
    EXPECT_EQ(doc.rootEntry()->name(), "Fabric");
    EXPECT_EQ(doc.rootEntry()->type(), "com.orvex.Material");
    EXPECT_EQ(doc.rootEntry()->refCount(), 1);
    EXPECT_EQ(doc.rootEntry()->childCount(), 0u);
    EXPECT_TRUE(doc.rootEntry()->properties().empty());
    EXPECT_TRUE(doc.filePath().empty());
    EXPECT_TRUE(doc.path().empty());
    EXPECT_TRUE(doc.referencedEntries().empty());

    doc.setModified(false);
    doc.rootEntry()->addChildEntry("quiet", "com.orvex.Regular", false);
    EXPECT_FALSE(doc.modified());
    doc.rootEntry()->addChildEntry("loud", "com.orvex.Regular", true);
    EXPECT_TRUE(doc.modified());
    doc.setModified(false);
    // A refused duplicate does not mark the document.
    EXPECT_EQ(doc.rootEntry()->addChildEntry("loud", "com.orvex.Regular", true), nullptr);
    EXPECT_FALSE(doc.modified());
    auto* quiet = static_cast<WvfDocEntry*>(doc.rootEntry()->child("quiet"));
    // An edited comment leaves the flag alone, unlike the property set next.
    quiet->setComment(L"edited");
    EXPECT_FALSE(doc.modified());
    quiet->setProperty("p", WvfVariantType(true), 3, false);
    EXPECT_TRUE(doc.modified());
}

} // namespace
