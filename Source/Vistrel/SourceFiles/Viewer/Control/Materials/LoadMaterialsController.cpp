#include <Viewer/Control/Materials/LoadMaterialsController.h>

#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Materials/Files/MaterialFileGate.h>
#include <Libraries/Materials/Files/WvfMaterialHandler.h>

#include <regex>

namespace Vistrel::Viewer::Control::Materials {

using Libraries::Basics::Exceptions::FilesystemException;
using Libraries::Basics::Exceptions::FilesystemExceptionCode;
using Libraries::Materials::Descriptor::UnsupportedMaterialDescriptor;
using Libraries::Materials::Files::MaterialFileGate;
using Libraries::Materials::Files::WvfMaterialHandler;

LoadMaterialsController::LoadMaterialsController(std::wstring path, std::shared_ptr<Signals> listSignals, Clock clock)
    : ListLoadController(std::move(path), std::move(listSignals), std::move(clock))
{
}

LoadMaterialsController::~LoadMaterialsController() = default;

bool LoadMaterialsController::takesFileName(const std::wstring& name) const
{
    // The whole name must match, so "a.wvf.bak" is not taken, while a name
    // that merely ends in the three letters ("notes_wvf") is.
    static const std::wregex pattern(L".*wvf$", std::regex::ECMAScript | std::regex::icase);
    return std::regex_match(name, pattern);
}

void LoadMaterialsController::loadFile(const std::wstring& path, bool expandAll)
{
    reportProgress(path);
    try {
        WvfMaterialHandler handler(path, true, true);
        // A folder may hold thousands of materials: each entry keeps what
        // the list shows, and the rest is read again when it is shown.
        handler.setReadOnDemand(true);
        if (handler.isObsoleteVersion()) {
            addUnsupported(path);
        } else if (handler.materialCount() > 1) {
            if (expandAll) {
                for (const std::string& name : handler.materialNames()) {
                    if (isAborted())
                        break;
                    if (handler.selectMaterial(name, false))
                        addMaterial(handler);
                }
            } else if (handler.isMultiLayeredFile()) {
                if (handler.selectMaterial(handler.defaultItemName(), false))
                    addCompleteMaterial(handler);
            } else {
                addCatalog(handler);
            }
        } else if (handler.selectFirstMaterial()) {
            addMaterial(handler);
        }
    } catch (const FilesystemException& e) {
        // A file the checker could not check this time is listed for the
        // time being as such, with nothing held against it: it is listed
        // again once the checker works.
        addUnsupported(path, e.code() == FilesystemExceptionCode::FileNotChecked);
    } catch (const std::exception&) {
        // A file that cannot be read as a material file is listed as such,
        // without an error dialog.
        addUnsupported(path);
    }
}

std::shared_ptr<void> LoadMaterialsController::aheadOfFiles(const std::vector<std::wstring>& paths)
{
    // The file checker's verdicts on the folder's files, several at once,
    // while the files are listed one after the other.
    return MaterialFileGate::admitAhead(paths);
}

void LoadMaterialsController::addMaterial(WvfMaterialHandler& handler)
{
    try {
        if (auto descriptor = handler.newMaterialDescriptor())
            addDescriptor(descriptor);
    } catch (const std::exception& e) {
        reportError(e);
    }
}

void LoadMaterialsController::addCompleteMaterial(WvfMaterialHandler& handler)
{
    try {
        if (auto descriptor = handler.createMaterialDescriptor())
            addDescriptor(descriptor);
    } catch (const std::exception& e) {
        reportError(e);
    }
}

void LoadMaterialsController::addCatalog(WvfMaterialHandler& handler)
{
    try {
        addDescriptor(handler.createCatalogDescriptor());
    } catch (const std::exception& e) {
        reportError(e);
    }
}

void LoadMaterialsController::addFolder(const std::wstring& path)
{
    try {
        addDescriptor(WvfMaterialHandler::createFolderDescriptor(path, true));
    } catch (const std::exception& e) {
        reportError(e);
    }
}

void LoadMaterialsController::addUnsupported(const std::wstring& path, bool notChecked)
{
    auto descriptor = std::make_shared<UnsupportedMaterialDescriptor>(path);
    descriptor->setNotChecked(notChecked);
    addDescriptor(descriptor);
}

} // namespace Vistrel::Viewer::Control::Materials
