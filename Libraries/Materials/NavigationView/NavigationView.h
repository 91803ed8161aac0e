#pragma once
// The material navigation's page: its tool bar over a stack of two material
// list views, the folder's top level and the open catalog's materials. The
// tool bar's count label shows the count of the level on view, its progress
// display the navigation's loads (after a delay of 1000 ms) and reloads.
//
// GUI thread only. The view model is not owned and must outlive the view.

#include <Libraries/Materials/Control/MaterialControlData.h>
#include <Libraries/Materials/MaterialListViews/BackgroundType.h>
#include <Libraries/Materials/MaterialListViews/NavigationType.h>

#include <QString>
#include <QWidget>

class QStackedWidget;

namespace Libraries::Materials::MaterialListViews {
class MaterialListView;
}
namespace Libraries::Materials::Navigation {
class NavigationViewModel;
}

namespace Libraries::Materials::NavigationView {

class NavigationToolBar;

class NavigationView : public QWidget {
    Q_OBJECT

public:
    explicit NavigationView(Navigation::NavigationViewModel* viewModel, QWidget* parent = nullptr);
    ~NavigationView() override;

    NavigationToolBar* toolBar() const noexcept { return m_toolBar; }
    QStackedWidget* stack() const noexcept { return m_stack; }
    MaterialListViews::MaterialListView* topLevelView() const noexcept { return m_topLevelView; }
    MaterialListViews::MaterialListView* lowerLevelView() const noexcept { return m_lowerLevelView; }

signals:
    void selectionChanged();

public slots:
    void onLevelChanged(bool isTopLevelVisible);
    void onNavigationOptionsChanged(bool backwardNavigationEnabled, bool forwardNavigationEnabled,
                                    bool upNavigationEnabled);
    void onNavigationStatusChanged(Libraries::Materials::Control::NavigationStatusPtr status);
    void onReloadStatusChanged(Libraries::Materials::Control::ReloadStatusPtr status);
    void onLowerLevelMaterialCountChanged();
    void onNavigationButtonClicked(Libraries::Materials::MaterialListViews::NavigationType navigationType);
    void onThumbnailSizeChanged(int thumbnailSize, bool final);
    void onBackgroundColorChanged(Libraries::Materials::MaterialListViews::BackgroundColorType backgroundColor);
    void onBackgroundImageChanged(Libraries::Materials::MaterialListViews::BackgroundImageType backgroundImage);
    void onOpenActionTriggered();
    void onUpActionTriggered();
    void onSelectAllActionTriggered();

private:
    void onTopLevelMaterialCountChanged();
    void refreshCountLabel();
    void showStatus(int id, const Control::MaterialJobStatus& status, const QString& format);

    Navigation::NavigationViewModel* m_viewModel;
    NavigationToolBar* m_toolBar;
    QStackedWidget* m_stack;
    MaterialListViews::MaterialListView* m_topLevelView;
    MaterialListViews::MaterialListView* m_lowerLevelView;
    QString m_topLevelCountText;
    QString m_lowerLevelCountText;
};

} // namespace Libraries::Materials::NavigationView
