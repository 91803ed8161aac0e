#pragma once
// The load controller of a pane that offers the files of one folder with
// thumbnails (objects, environments): it takes the regular files whose whole
// name matches its pattern (any case), loads nothing when the path given to
// the load is a file itself (these panes load folders only), reports a
// listed file that is gone by the time it is loaded as FileNotFound, and
// adds the descriptor its subclass makes of every other file. Sub-folders are
// neither listed nor entered.

#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Viewer/Control/Base/ListLoadController.h>
#include <Viewer/Control/Base/ThumbnailCache.h>

#include <memory>

namespace Vistrel::Viewer::Control::Base {

namespace detail {
// Whether anything is at `path`; throws the file-system library's error when
// that cannot be told.
bool pathExists(const std::wstring& path);

// An ECMAScript expression that file names must match as a whole, in any
// case. Compiled once, at construction.
class FileNamePattern {
public:
    explicit FileNamePattern(const wchar_t* pattern);
    ~FileNamePattern();
    bool matches(const std::wstring& name) const;

private:
    struct Compiled;
    std::unique_ptr<const Compiled> m_compiled;
};
} // namespace detail

template <typename Element>
class FolderLoadController : public ListLoadController<Element> {
    using Loader = ListLoadController<Element>;

public:
    using typename Loader::Clock;
    using typename Loader::Signals;

    // The side file of a listed file: its path with ".png" appended.
    static std::wstring sideFilePath(const std::wstring& path) { return thumbnailSideFilePath(path); }

protected:
    // `fileNamePattern` is an ECMAScript expression for the whole file name.
    FolderLoadController(std::wstring folder, std::shared_ptr<Signals> listSignals, Clock clock,
                         const wchar_t* fileNamePattern)
        : Loader(std::move(folder), std::move(listSignals), std::move(clock)),
          m_fileNamePattern(fileNamePattern)
    {
    }

    // The descriptor of one file that exists; null when none was made.
    // Catches its own failures.
    virtual Element createDescriptor(const std::wstring& path) = 0;

    bool takesFileName(const std::wstring& name) const final { return m_fileNamePattern.matches(name); }

    void loadFile(const std::wstring& path, bool expandAll) final
    {
        if (expandAll)
            return;
        this->reportProgress(path);
        try {
            if (detail::pathExists(path)) {
                if (Element descriptor = createDescriptor(path))
                    this->addDescriptor(std::move(descriptor));
            } else {
                this->reportError(Libraries::Basics::Exceptions::FilesystemException(
                    Libraries::Basics::Exceptions::FilesystemExceptionCode::FileNotFound, path));
            }
        } catch (const std::exception& e) {
            this->reportError(e);
        }
    }

private:
    detail::FileNamePattern m_fileNamePattern;
};

} // namespace Vistrel::Viewer::Control::Base
