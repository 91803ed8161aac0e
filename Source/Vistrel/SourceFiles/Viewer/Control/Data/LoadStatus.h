#pragma once
// The load progress of a list pane: 0 the load started, 1 working on the
// folder or file in `text`, 2 the load finished. Every run of a load
// controller reports exactly one 0 first and one 2 last.
//
// Each status also says whether its run is a quiet one: the program's own
// listing again of what a pane shows (MaterialsControl::listAgain), during
// which the pane keeps showing its entries, with no busy display.

#include <cstdint>
#include <memory>
#include <string>

namespace Vistrel::Viewer::Control::Data {

struct LoadStatus {
    enum State : std::int32_t { Started = 0, Working = 1, Finished = 2 };

    LoadStatus() = default;
    LoadStatus(std::int32_t state, std::wstring text) : state(state), text(std::move(text)) {}

    std::int32_t state = Started;
    std::wstring text;
    // Every status of a quiet run.
    bool quiet = false;
    // Finished: the run listed everything (neither aborted nor ended by a
    // failure).
    bool complete = false;
};

using LoadStatusPtr = std::shared_ptr<LoadStatus>;

} // namespace Vistrel::Viewer::Control::Data
