#pragma once
// The panes' view model types that travel in queued and spied signals and in
// QVariants (the environment list's entries, a worker's error on its way to
// the GUI thread), registered once per process under the names their signals
// spell, with the control's types and the scene viewer library's records
// (folder paths among them) through their own registrations. Every view model
// that queues or spies them calls it; later calls do nothing. Any thread.

namespace Vistrel::Viewer::ViewModel {

void registerViewerViewModelMetaTypes();

} // namespace Vistrel::Viewer::ViewModel
