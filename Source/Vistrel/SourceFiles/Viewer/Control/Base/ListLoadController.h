#pragma once
// The load controller of a list pane: scans one folder (or one file) on the
// control thread and hands the descriptors it makes to the GUI thread in
// batches at most every 500 ms.
//
// A run reports status 0 first and status 2 last, also when it is aborted or
// fails (status 2 says whether it listed everything), with status 1 and the
// path for the folder and each file it works on (also for work a subclass
// does after the listing); a quiet run's statuses say so. The first delivery
// of a run carries `continued` false (an empty list when nothing was made,
// so that the receiver empties its list); later ones true. Failures to make
// one descriptor go out as abortable error messages; the user's Abort ends
// the scan at its next check. An exception that escapes the scan still ends
// the run with status 2 and goes on to the control thread, which reports it
// as an error that cannot be aborted.
//
// Folders are scanned in file-name order. Subclasses say which file names
// they take, how a file becomes descriptors, and whether sub-folders are
// listed.

#include <Libraries/Control/Base/Controller.h>
#include <Libraries/Control/Messages/ErrorMessage.h>
#include <Libraries/ViewerLibrary/Control/Controllers/ResultBatch.h>
#include <Viewer/Control/Base/ListControl.h>
#include <Viewer/Control/Data/LoadStatus.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace Vistrel::Viewer::Control::Base {

namespace detail {

struct FolderEntry {
    std::wstring path;
    std::wstring name; // the last component, with its extension
    bool regularFile = false;
    bool folder = false;
};

// The direct entries of a folder in name order. Throws FilesystemException
// code 0 carrying the file-system error when the folder cannot be read.
std::vector<FolderEntry> folderEntries(const std::wstring& folder);
// Hidden and system folders (also folders whose attributes cannot be read)
// are never listed.
bool isListableFolder(const std::wstring& path);
// 0 missing or another kind, 1 regular file, 2 folder. Throws the file-system
// library's error when the status cannot be read for another reason.
int pathKind(const std::wstring& path);

} // namespace detail

template <typename Element>
class ListLoadController : public Libraries::Control::Base::Controller {
public:
    using Batch = Libraries::ViewerLibrary::Control::Controllers::ResultBatch<Element>;
    using List = typename Batch::List;
    using ListPtr = typename Batch::ListPtr;
    using Signals = ListControlSignals<ListPtr>;
    using Clock = typename Batch::Clock;

    void run() final
    {
        try {
            emitStatus(Data::LoadStatus::Started, std::wstring());
            const int kind = detail::pathKind(m_path);
            if (kind == 2)
                loadFolder(m_path);
            else if (kind == 1)
                loadFile(m_path, true);
            if (!isAborted())
                if (ListPtr rest = m_batch.takeRest())
                    deliver(rest);
            if (!m_delivered)
                deliver(std::make_shared<List>());
            if (!isAborted())
                afterListing();
            emitStatus(Data::LoadStatus::Finished, std::wstring(), !isAborted());
        } catch (...) {
            emitStatus(Data::LoadStatus::Finished, std::wstring());
            throw;
        }
    }

    const std::wstring& path() const noexcept { return m_path; }
    // Makes the run a quiet one (LoadStatus::quiet). Before it is queued.
    void setQuiet(bool quiet) noexcept { m_quiet = quiet; }

protected:
    ListLoadController(std::wstring path, std::shared_ptr<Signals> listSignals, Clock clock)
        : m_path(std::move(path)), m_signals(std::move(listSignals)), m_batch(std::move(clock))
    {
    }

    // Whether a file of that name (last component) is loaded.
    virtual bool takesFileName(const std::wstring& name) const = 0;
    // The descriptors of one file; expandAll when the file itself was asked
    // for. Catches its own failures.
    virtual void loadFile(const std::wstring& path, bool expandAll) = 0;
    // Called with the files of a folder that will be loaded, in their order,
    // before the first is: work that can be done for several of them at
    // once may start. The returned handle is dropped when the folder's
    // files are done or the scan ends. Nothing by default.
    virtual std::shared_ptr<void> aheadOfFiles(const std::vector<std::wstring>& paths)
    {
        (void)paths;
        return nullptr;
    }
    // Lists a sub-folder; by default sub-folders are not listed.
    virtual void addFolder(const std::wstring& path) { (void)path; }
    // Work after the whole listing was delivered and before the run's end
    // (not after an abort); nothing by default.
    virtual void afterListing() {}
    // Delivers descriptors at once, after the listing (`continued` true).
    void deliverNow(const ListPtr& list) { deliver(list); }

    // Progress, then the entries in name order until aborted.
    virtual void loadFolder(const std::wstring& folder)
    {
        reportProgress(folder);
        std::vector<detail::FolderEntry> entries;
        try {
            entries = detail::folderEntries(folder);
        } catch (const std::exception& e) {
            reportError(e);
            return;
        }
        std::vector<std::wstring> files;
        for (const detail::FolderEntry& entry : entries)
            if (entry.regularFile && takesFileName(entry.name))
                files.push_back(entry.path);
        const std::shared_ptr<void> ahead = aheadOfFiles(files);
        for (const detail::FolderEntry& entry : entries) {
            if (isAborted())
                return;
            if (entry.regularFile && takesFileName(entry.name))
                loadFile(entry.path, false);
            else if (entry.folder && detail::isListableFolder(entry.path))
                addFolder(entry.path);
        }
    }

    // Adds to the batch; delivers it when 500 ms have passed since the last
    // delivery (or the controller's construction) and the run goes on.
    void addDescriptor(Element descriptor)
    {
        m_batch.addItem(0, std::move(descriptor));
        if (isAborted())
            return;
        if (ListPtr due = m_batch.takeIfDue())
            deliver(due);
    }

    void reportProgress(const std::wstring& path) { emitStatus(Data::LoadStatus::Working, path); }

    // An abortable error message; the user's Abort aborts this controller.
    void reportError(const std::exception& caught)
    {
        auto message = std::make_shared<Libraries::Control::Messages::ErrorMessage>(caught, true, false);
        m_signals->errorOccurred(message);
        if (message->isAborted())
            abort();
    }

private:
    void deliver(const ListPtr& list)
    {
        m_signals->loaded(list, m_delivered);
        m_delivered = true;
    }

    void emitStatus(int state, const std::wstring& text, bool complete = false)
    {
        auto status = std::make_shared<Data::LoadStatus>(state, text);
        status->quiet = m_quiet;
        status->complete = complete;
        m_signals->loadStatusChanged(std::move(status));
    }

    std::wstring m_path;
    std::shared_ptr<Signals> m_signals;
    Batch m_batch;
    bool m_delivered = false;
    bool m_quiet = false;
};

} // namespace Vistrel::Viewer::Control::Base
