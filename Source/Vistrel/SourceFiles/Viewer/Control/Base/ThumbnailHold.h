#pragma once
// The start-up hold of a thumbnail list's control (objects, environments):
// once holdThumbnails() was called, the loads it queues list their entries
// first and render missing thumbnails only once releaseThumbnails() was
// called (the program's first frame), so that they do not compete with the
// start. The control hands thumbnailGate() to each load controller it queues.

#include <memory>

namespace Vistrel::Viewer::Control::Base {

class StartGate;

class ThumbnailHold {
public:
    ThumbnailHold();
    ~ThumbnailHold();
    ThumbnailHold(const ThumbnailHold&) = delete;
    ThumbnailHold& operator=(const ThumbnailHold&) = delete;

    // From now on loads hold their thumbnails until releaseThumbnails(). GUI
    // thread.
    void holdThumbnails();
    // Lets held and later thumbnails be rendered. GUI thread.
    void releaseThumbnails();

protected:
    // Null until holdThumbnails().
    const std::shared_ptr<StartGate>& thumbnailGate() const noexcept { return m_thumbnailGate; }

private:
    std::shared_ptr<StartGate> m_thumbnailGate;
};

} // namespace Vistrel::Viewer::Control::Base
