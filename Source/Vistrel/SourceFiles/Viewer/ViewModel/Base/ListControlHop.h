#pragma once
// The worker's side of a list pane's view model: its connections to the
// list control's batches and statuses, and the receiver its slots post
// through to the view model's queued slots. The view model's destructor
// releases the receiver first, so that a report on its way never reaches a
// destroyed view model; the connections end with the hop.
//
// Made and attached on the GUI thread, in the view model's constructor (the
// receiver takes the slots it posts from the class being constructed); the
// slots run on the control's worker.

#include <Libraries/View/Helpers/GuiCall.h>
#include <Viewer/Control/Base/ListControl.h>

#include <boost/signals2/connection.hpp>

#include <QObject>

namespace Vistrel::Viewer::ViewModel::Base {

template <typename ListPtr>
struct ListControlHop {
    // Posts the control's batches to `target`'s slot `loadedSlot(list,
    // continued)`, the list passed as the meta-type named `listType`, and its
    // statuses to "onLoadStatusChangedUI". Without a control only the
    // receiver is made.
    void attach(QObject* target, Control::Base::ListControl<ListPtr>* control, const char* loadedSlot,
                const char* listType)
    {
        receiver = std::make_shared<Libraries::View::Helpers::GuiReceiver>(target);
        if (!control)
            return;
        const Libraries::View::Helpers::GuiReceiverPtr posting = receiver;
        loaded = control->listSignals()->loaded.connect(
            [posting, loadedSlot, listType](const ListPtr& list, bool continued) {
                posting->post(loadedSlot, QArgument<ListPtr>(listType, list), Q_ARG(bool, continued));
            });
        status = control->listSignals()->loadStatusChanged.connect([posting](const Control::Data::LoadStatusPtr& s) {
            posting->post("onLoadStatusChangedUI", Q_ARG(Vistrel::Viewer::Control::Data::LoadStatusPtr, s));
        });
    }

    Libraries::View::Helpers::GuiReceiverPtr receiver;
    boost::signals2::scoped_connection loaded;
    boost::signals2::scoped_connection status;
};

} // namespace Vistrel::Viewer::ViewModel::Base
