/*
 * Bridges the material file gate's listener interface to a plain function: the gate calls the
 * relay, and the relay posts the function to the receiver's thread.
 */
#include <Viewer/ViewModel/Base/CheckerBack.h>

#include <Libraries/Materials/Files/MaterialFileGate.h>
#include <Libraries/View/Helpers/GuiCall.h>

#include <utility>

namespace Vistrel::Viewer::ViewModel::Base {

namespace {

using Libraries::Materials::Files::MaterialFileGate;

class CheckerBackRelay final : public MaterialFileGate::CheckerBackListener {
public:
    CheckerBackRelay(std::shared_ptr<Libraries::View::Helpers::GuiReceiver> receiver,
                     std::function<void(const std::vector<std::wstring>&)> call)
        : m_receiver(std::move(receiver)), m_call(std::move(call))
    {
    }

    void checkerWorksAgain(const std::vector<std::wstring>& paths) override
    {
        // The lambda takes copies of the function and the paths because it runs later, when the
        // caller's vector, and perhaps this relay, may be gone.
        m_receiver->post([call = m_call, paths] { call(paths); });
    }

private:
    const std::shared_ptr<Libraries::View::Helpers::GuiReceiver> m_receiver;
    const std::function<void(const std::vector<std::wstring>&)> m_call;
};

} // namespace

std::shared_ptr<void> whenCheckerBack(std::shared_ptr<Libraries::View::Helpers::GuiReceiver> receiver,
                                      std::function<void(const std::vector<std::wstring>& paths)> call)
{
    // The relay is not kept here, so the returned handle is the caller's only hold on the
    // registration.
    return MaterialFileGate::whenCheckerBack(std::make_shared<CheckerBackRelay>(std::move(receiver), std::move(call)));
}

} // namespace Vistrel::Viewer::ViewModel::Base
