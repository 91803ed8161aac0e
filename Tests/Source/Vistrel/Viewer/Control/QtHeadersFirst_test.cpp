// The list controls' headers read after a Qt header, whose keyword macros
// ("signals", "slots", "emit") are then defined: they compile in any order,
// and each control's report signals are the ones its listSignals() holds.

#include <QObject>

#include <Viewer/Control/Environments/EnvironmentsControl.h>
#include <Viewer/Control/Environments/LoadEnvironmentsController.h>
#include <Viewer/Control/Materials/LoadMaterialsController.h>
#include <Viewer/Control/Materials/MaterialsControl.h>
#include <Viewer/Control/Objects/LoadObjectsController.h>
#include <Viewer/Control/Objects/ObjectsControl.h>
#include <Viewer/Control/ViewerControl.h>

#include <gtest/gtest.h>

namespace {

#ifndef signals
#error "Qt's keyword macro is expected to be defined by the Qt header above"
#endif

template <typename Control, typename Loaded>
void expectReportsOf(Control& control, Loaded& (Control::*loaded)() noexcept)
{
    ASSERT_TRUE(control.listSignals());
    EXPECT_EQ(&(control.*loaded)(), &control.listSignals()->loaded);
    EXPECT_EQ(&control.loadStatusChanged(), &control.listSignals()->loadStatusChanged);
    EXPECT_EQ(&control.errorOccurred(), &control.listSignals()->errorOccurred);
    EXPECT_TRUE(control.stop());
}

TEST(QtHeadersFirst, TheListControlsCompileAfterQtsKeywordMacrosAndReportOnTheirListSignals)
{
    Vistrel::Viewer::Control::Materials::MaterialsControl materials;
    expectReportsOf(materials, &Vistrel::Viewer::Control::Materials::MaterialsControl::materialsLoaded);
    Vistrel::Viewer::Control::Objects::ObjectsControl objects;
    expectReportsOf(objects, &Vistrel::Viewer::Control::Objects::ObjectsControl::objectsLoaded);
    Vistrel::Viewer::Control::Environments::EnvironmentsControl environments;
    expectReportsOf(environments, &Vistrel::Viewer::Control::Environments::EnvironmentsControl::environmentsLoaded);
}

} // namespace
