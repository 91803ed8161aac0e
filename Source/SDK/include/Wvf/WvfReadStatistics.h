#pragma once
// How often the node layer fetches dataset values from files. Readers above
// it share loaded data (a resource named by several parameters is loaded
// once per reading pass); this count makes that observable.

#include <cstdint>

namespace wvf {

// Dataset reads since the process started: each accessor call that reads the
// values of one dataset counts once, however many blocks it reads them in.
// Failed or refused reads (a missing dataset, an unsound type) do not count.
// Thread-safe; one relaxed atomic increment per read.
std::uint64_t datasetReadCount() noexcept;

} // namespace wvf
