#pragma once
// What the property tree view suites share: one QApplication for the process,
// definition sets written as XML, documents built node by node, and the
// entries of a built tree looked up by ID.

#include "../MetaData/DefinitionsTestSupport.h"

#include <Libraries/Materials/PropertyTree/WvfPropertyEntry.h>
#include <Libraries/Materials/PropertyTree/WvfPropertyTree.h>

#include <Wvf/document/WvfDocument.h>

#include <memory>
#include <string>

namespace treetest {

// Creates the process's QApplication on first use (Qt's offscreen platform
// unless the environment names another).
void ensureApplication();

// As the first member of a fixture: the application exists before widgets are made.
struct Application {
    Application() { ensureApplication(); }
};

// A definition set of the given Properties content and Dependencies content.
Libraries::Materials::MetaData::WvfMetaDataDefinitionsPtr definitions(const std::string& properties,
                                                                      const std::string& dependencies = std::string());

// An empty document, and the metadata node at a path of display names below
// its root, components separated by "|" (made when missing).
std::shared_ptr<wvf::WvfDocument> newDocument();
wvf::WvfDocEntry* node(wvf::WvfDocument& document, const std::wstring& path);

// The item entry of an ID (null with a test failure when there is none).
Libraries::Materials::PropertyTree::WvfPropertyItem* item(const Libraries::Materials::PropertyTree::WvfPropertyTree& tree,
                                                          const std::wstring& id);

} // namespace treetest
