#pragma once
// A label for texts that may not fit (scene and folder names in tool bars): it
// paints its text elided to the width it has and can shrink to 10 pixels. Only
// the painting is shortened; text() keeps the whole text.

#include <QLabel>

namespace Libraries::View::Widgets {

class ElideLabel : public QLabel {
public:
    explicit ElideLabel(Qt::TextElideMode elideMode, QWidget* parent = nullptr);

    Qt::TextElideMode elideMode() const noexcept { return m_elideMode; }
    // Texts as wide as this many characters of the label's font ("n") or
    // narrower are shown whole: the label asks its layout for their width
    // before its neighbours get more than their own minimum; a longer text is
    // given that much and elided. 0, the default: any text may shrink to 10
    // pixels.
    void setWholeTextCharacters(int characters);
    // Width 10 (or the short text's whole width, see setWholeTextCharacters),
    // height of QLabel's minimum size hint.
    QSize minimumSizeHint() const override;
    // The text as painted at the label's present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRect() const;

    Qt::TextElideMode m_elideMode;
    int m_wholeTextCharacters = 0;
};

} // namespace Libraries::View::Widgets
