#pragma once
// A column of small buttons over the top-left corner of the 3-D view. When
// the view is too low for all of them, scroll buttons above and below show a
// window of them that the user scrolls through. The bar watches the view's
// resize events; its buttons are children of the view, which owns them.
// GUI thread only.

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

class QPushButton;
class QRadioButton;
class QWidget;

namespace Libraries::ViewerLibrary::View::Basics {

class ScrollableNavigationBar : public QObject {
    Q_OBJECT

public:
    // Decorates the view (not owned): makes the two scroll buttons in their
    // hidden boxes and watches the view's resizes.
    explicit ScrollableNavigationBar(QWidget* view);
    ~ScrollableNavigationBar() override;

    // A navigation button, child of the view, with the "style" property
    // "navigationButton" and the "button" property `name`, the tool tip, the
    // arrow cursor and no keyboard focus; the caller adds it to the column.
    QPushButton* createPushButton(const char* name, const QString& toolTip);
    QRadioButton* createRadioButton(const char* name, const QString& toolTip);

    // Appends a widget to the column.
    void addWidget(QWidget* widget);
    // Marks the last widget added as the end of a group (two more gaps after it).
    void markLastWidget();
    // Gives every widget the button size and each scroll box the button
    // width and half its height.
    void updateButtonSizes();
    // The column's top-left corner in view coordinates; lays out.
    void setPosition(int x, int y);
    // The union of the visible widgets and scroll boxes.
    QRect occupiedRect() const;
    void setArrowCursor();

    bool eventFilter(QObject* watched, QEvent* event) override;

    const std::vector<QWidget*>& widgets() const noexcept { return m_widgets; }
    QWidget* scrollUpBox() const noexcept { return m_scrollUpBox; }
    QWidget* scrollDownBox() const noexcept { return m_scrollDownBox; }
    QPushButton* scrollUpButton() const noexcept { return m_scrollUpButton; }
    QPushButton* scrollDownButton() const noexcept { return m_scrollDownButton; }
    int firstVisible() const noexcept { return m_firstVisible; }

public slots:
    void onScrollUpButtonClicked();
    void onScrollDownButtonClicked();

private:
    void updateLayout();
    void layoutAll();
    void layoutWithScrolling();
    template <class Button>
    Button* createButton(const char* name, const QString& toolTip);

    QWidget* m_view;
    QPoint m_position{0, 0};
    std::vector<QWidget*> m_widgets;
    std::vector<bool> m_groupEnds;
    QSize m_buttonSize{40, 40};
    int m_spacing = 4;
    QPushButton* m_scrollUpButton = nullptr;
    QPushButton* m_scrollDownButton = nullptr;
    QWidget* m_scrollUpBox = nullptr;
    QWidget* m_scrollDownBox = nullptr;
    int m_firstVisible = 0;
};

} // namespace Libraries::ViewerLibrary::View::Basics
