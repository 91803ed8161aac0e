#pragma once
// The list panes' control types that their view models take in queued calls
// (load statuses, environment descriptors and their batches), registered once
// per process under the names the queued calls spell, with the material and
// scene descriptors the other panes' batches carry (registered by their own
// libraries). The view models' registration calls it; later calls do nothing.
// Any thread.

namespace Vistrel::Viewer::Control::Data {

void registerViewerControlMetaTypes();

} // namespace Vistrel::Viewer::Control::Data
