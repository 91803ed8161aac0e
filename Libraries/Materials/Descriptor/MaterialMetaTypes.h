#pragma once
// The material library's types that travel in queued and spied signals and in
// QVariants (descriptors, list entries and drag data, the reload and
// navigation controls' statuses and requests, the navigation's modes, the
// drop menu's items, metadata definition sets, enumeration values and
// default-value questions, the folder monitor's reports), registered once per
// process under the names their signals and queued calls spell. Every class
// of the library that queues or spies them calls it, and so do the libraries
// above that carry them; later calls do nothing. Any thread.

namespace Libraries::Materials::Descriptor {

void registerMaterialMetaTypes();

} // namespace Libraries::Materials::Descriptor
