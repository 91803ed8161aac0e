#pragma once
// The statistics of a material import on two pages, a summary and the
// details, with one checkable tool button per page above them; the button of
// the page on view is the only one checked.

#include <Libraries/View/Base/Dialog.h>

class QStackedWidget;
class QToolButton;

namespace Libraries::Materials::MetaData {

class ImportStatisticsDialog : public Libraries::View::Base::Dialog {
    Q_OBJECT

public:
    explicit ImportStatisticsDialog(QWidget* parent = nullptr);
    ~ImportStatisticsDialog() override;

    QStackedWidget* pages() const noexcept { return m_pages; }
    QWidget* summaryPage() const noexcept { return m_summaryPage; }
    QWidget* detailsPage() const noexcept { return m_detailsPage; }
    QToolButton* summaryButton() const noexcept { return m_summaryButton; }
    QToolButton* detailsButton() const noexcept { return m_detailsButton; }

public slots:
    void onToolButtonClicked();

private:
    QStackedWidget* m_pages;
    QWidget* m_summaryPage;
    QWidget* m_detailsPage;
    QToolButton* m_summaryButton;
    QToolButton* m_detailsButton;
};

} // namespace Libraries::Materials::MetaData
