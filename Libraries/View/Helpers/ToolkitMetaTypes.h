#pragma once
// The toolkit's types that travel in queued and spied signals (the side
// panes' positions, the screen a window moved to) and the row lists and
// dropped data the thumbnail lists above it share, registered once per process under the names
// their signals spell. Every class of the toolkit that emits them calls it, and
// so do the libraries whose lists carry row lists; later calls do nothing.
// The toolkit's own types are declared as meta-types in their headers.

namespace Libraries::View::Helpers {

void registerToolkitMetaTypes();

} // namespace Libraries::View::Helpers
