// The toolkit's one registration: after it, every type its classes' signals
// and slots spell can travel in a queued connection.

#include <Libraries/View/Helpers/ToolkitMetaTypes.h>

#include <Libraries/View/Base/Dialog.h>
#include <Libraries/View/Dialogs/ErrorDialog.h>
#include <Libraries/View/Dialogs/SaveFileDialog.h>
#include <Libraries/View/Exceptions/DefaultErrorHandler.h>
#include <Libraries/View/Exceptions/ErrorHandler.h>
#include <Libraries/View/Exceptions/FileFormatErrorHandler.h>
#include <Libraries/View/Exceptions/FilesystemErrorHandler.h>
#include <Libraries/View/Exceptions/WvfErrorHandler.h>
#include <Libraries/View/Helpers/ScreenHelper.h>
#include <Libraries/View/Layout/LayoutView.h>
#include <Libraries/View/Status/StatusDispatcher.h>
#include <Libraries/View/Widgets/DoubleSlider.h>
#include <Libraries/View/Widgets/DragPushButton.h>
#include <Libraries/View/Widgets/IntegerSlider.h>
#include <Libraries/View/Widgets/ProgressIndicator.h>
#include <Libraries/View/Widgets/ThumbnailListView.h>
#include <Libraries/View/Widgets/TreeViewEditorWidget.h>

#include <QueuedParameterTypes.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Libraries::View;

// Qt copies the arguments of a queued call into an event, and for that it must know each
// argument's type by name. The static meta objects carry those names, so no widget is built here.
// A class missing from the list goes unchecked: a new toolkit class with signals or slots needs
// its own entry.
TEST(ToolkitMetaTypes, EverySignalAndSlotParameterCanBeQueued)
{
    // Has to run before the query, which looks at what is registered at that moment. Registrations
    // belong to the whole process and outlast this test.
    Helpers::registerToolkitMetaTypes();
    // Collects the type names that are still unregistered, over all the meta objects in the list.
    const std::vector<std::string> unknown = unknownQueuedParameterTypes({
        &Base::Dialog::staticMetaObject,
        &Dialogs::ErrorDialog::staticMetaObject,
        &Dialogs::SaveFileDialog::staticMetaObject,
        &Exceptions::DefaultErrorHandler::staticMetaObject,
        &Exceptions::ErrorHandler::staticMetaObject,
        &Exceptions::FileFormatErrorHandler::staticMetaObject,
        &Exceptions::FilesystemErrorHandler::staticMetaObject,
        &Exceptions::WvfErrorHandler::staticMetaObject,
        &Helpers::ScreenHelper::staticMetaObject,
        &Helpers::ScreenObserver::staticMetaObject,
        &Layout::LayoutView::staticMetaObject,
        &Layout::SideViewEntry::staticMetaObject,
        &Status::StatusDispatcher::staticMetaObject,
        &Widgets::DoubleSlider::staticMetaObject,
        &Widgets::DragPushButton::staticMetaObject,
        &Widgets::IntegerSlider::staticMetaObject,
        &Widgets::ProgressIndicator::staticMetaObject,
        &Widgets::ThumbnailListView::staticMetaObject,
        &Widgets::TreeViewEditorWidget::staticMetaObject,
    });
    // Comparing with an empty list, rather than asking whether the result is empty, makes a
    // failure print the names of the types that still lack a registration.
    EXPECT_EQ(unknown, std::vector<std::string>());
    // The row lists of the thumbnail lists above.
    EXPECT_NE(QMetaType::type("std::vector<int>"), int(QMetaType::UnknownType));
}

} // namespace
