#pragma once
// The panes' view types that travel in queued and spied signals (the
// environment list's entries and drag data), registered once per process with
// everything below them: the view models' types and the 3D view's (through
// their own registrations). The program registers them all at its start, and
// every view class that queues or spies them calls it too; later calls do
// nothing.

namespace Vistrel::Viewer::View {

void registerViewerViewMetaTypes();

} // namespace Vistrel::Viewer::View
