#pragma once
// The file checker's word that it works again after files it could not check
// (MaterialFileGate::whenCheckerBack), carried to a view model's thread: the
// gate calls on a thread of its own, and `call` runs with the files through
// `receiver`, on its target's thread, unless the receiver was released by
// then. Held while the returned handle lives: its owner drops the handle
// first in its destructor (which waits for a call in progress), then
// releases the receiver.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Libraries::View::Helpers {
class GuiReceiver;
}

namespace Vistrel::Viewer::ViewModel::Base {

std::shared_ptr<void> whenCheckerBack(std::shared_ptr<Libraries::View::Helpers::GuiReceiver> receiver,
                                      std::function<void(const std::vector<std::wstring>& paths)> call);

} // namespace Vistrel::Viewer::ViewModel::Base
