/*
 * Gives the property tree tests an application to run in, definitions read from XML fragments, and
 * documents whose nodes are made on demand. The test then finds its entries by ID.
 */
#include "PropertyTreeTestSupport.h"

#include <Wvf/WvfMetaDataNodes.h>
#include <Wvf/WvfString.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace treetest {

void ensureApplication()
{
    if (!QCoreApplication::instance()) {
        // The last argument keeps a platform that is already set.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // QApplication keeps references to these, so they must live as long as it does.
        static int argc = 1;
        static char name[] = "PropertyTreeGui_tests";
        static char* argv[] = {name, nullptr};
        static QApplication application(argc, argv);
    }
}

Libraries::Materials::MetaData::WvfMetaDataDefinitionsPtr definitions(const std::string& properties,
                                                                      const std::string& dependencies)
{
    const std::string after = dependencies.empty() ? std::string() : "<Dependencies>" + dependencies + "</Dependencies>";
    return deftest::read(deftest::withProperties(properties, after));
}

std::shared_ptr<wvf::WvfDocument> newDocument()
{
    return std::make_shared<wvf::WvfDocument>("Material", "com.orvex.Material");
}

wvf::WvfDocEntry* node(wvf::WvfDocument& document, const std::wstring& path)
{
    wvf::WvfDocEntry* current = document.rootEntry();
    std::wstringstream components(path);
    std::wstring component;
    // Splits at a bar, so a component may itself contain a slash. Existing nodes are reused, so
    // repeated calls give the same node.
    while (std::getline(components, component, L'|')) {
        const std::string name = wvf::encodeNodeName(component);
        auto* next = dynamic_cast<wvf::WvfDocEntry*>(current->child(name));
        if (!next)
            next = current->addChildEntry(name, wvf::WvfMetaDataNode::staticTypeKey(), false);
        current = next;
    }
    return current;
}

Libraries::Materials::PropertyTree::WvfPropertyItem* item(const Libraries::Materials::PropertyTree::WvfPropertyTree& tree,
                                                          const std::wstring& id)
{
    // An entry that is missing or is not an item fails the test and gives null.
    auto* found = dynamic_cast<Libraries::Materials::PropertyTree::WvfPropertyItem*>(tree.findEntry(id).get());
    EXPECT_NE(found, nullptr) << std::string(id.begin(), id.end());
    return found;
}

} // namespace treetest
