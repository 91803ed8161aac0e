#pragma once
// The scene library's types that travel in queued and spied signals and in
// QVariants (object and scene data descriptors, the object list's entries and
// drag data), registered once per process under the names their signals and
// queued calls spell. Every class of the library that queues or spies them
// calls it, and so do the libraries above that carry them; later calls do
// nothing. Any thread.

namespace Libraries::Scenes::Descriptor {

void registerSceneDescriptionMetaTypes();

} // namespace Libraries::Scenes::Descriptor
