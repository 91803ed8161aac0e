/*
 * Lays the splash out once, in the constructor, and paints it whenever the window asks.
 * layoutContents() measures the texts, places the logo and the lines, and sets a plain canvas of
 * the resulting size as the pixmap; drawContents() later draws into those same rectangles. The
 * canvas must be set before the window is centred, since the position is worked out from its size.
 */
#include <View/Dialogs/SplashScreen.h>

#include "DialogParts.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace Vistrel::View::Dialogs {

namespace {

constexpr int kMargin = 40;

} // namespace

SplashScreen::SplashScreen(int screen, const QString& title) : m_title(title)
{
    Parts::initImages();
    m_logo = QPixmap(QStringLiteral(":/Main/Images/Splash Logo.png"));
    m_titleFont = font();
    m_titleFont.setBold(true);
    m_titleFont.setPixelSize(30);
    layoutContents();

    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* target = screen >= 0 && screen < screens.size() ? screens[screen] : QGuiApplication::primaryScreen();
    if (target) {
        QRect frame(QPoint(0, 0), pixmap().size() / pixmap().devicePixelRatio());
        frame.moveCenter(target->availableGeometry().center());
        move(frame.topLeft());
    }
}

void SplashScreen::layoutContents()
{
    const QFontMetrics titleMetrics(m_titleFont);
    const int lineHeight = QFontMetrics(font()).height();

    m_logoRect = QRect(kMargin, kMargin, m_logo.width(), m_logo.height());
    m_titleRect = QRect(m_logoRect.right() + kMargin, m_logoRect.top(), titleMetrics.boundingRect(m_title).width(),
                        titleMetrics.height());
    // Each line sits under the one above, with the gap after that line.
    const auto under = [this, lineHeight](const QRect& above, int gap) {
        // bottom() is the last pixel row inside the rectangle, so a gap of 6 leaves 5 free rows:
        // below a line ending at 69 the next starts at 75.
        return QRect(m_titleRect.left(), above.bottom() + gap, m_titleRect.width(), lineHeight);
    };
    m_versionRect = under(m_titleRect, 6);
    m_legalRect = under(m_versionRect, 12);
    m_rightsRect = under(m_legalRect, 6);
    m_messageRect = under(m_rightsRect, 12);

    // The shorter of logo and text block is centred beside the other.
    const int textBottom = m_messageRect.bottom() + 6;
    // With the logo ending at 239 and textBottom at 179, the text moves down by 30; with
    // textBottom at 279 instead, the logo moves down by 20.
    if (textBottom < m_logoRect.bottom()) {
        const int shift = (m_logoRect.bottom() - textBottom) / 2;
        for (QRect* rect : {&m_titleRect, &m_versionRect, &m_legalRect, &m_rightsRect, &m_messageRect})
            rect->translate(0, shift);
    } else {
        m_logoRect.translate(0, (textBottom - m_logoRect.bottom()) / 2);
    }

    // The shift does not take the shorter part past the longer one, so textBottom, though not
    // updated after it, still gives the right height.
    QPixmap canvas(m_titleRect.right() + kMargin, std::max(m_logoRect.bottom(), textBottom) + kMargin);
    canvas.fill(QColor(50, 50, 50, 255));
    setPixmap(canvas);
}

// Replaces the base class's drawing, so the colour and alignment passed to showMessage() have no
// effect here; only its text is used, through message().
void SplashScreen::drawContents(QPainter* painter)
{
    painter->drawPixmap(m_logoRect.topLeft(), m_logo);
    painter->setPen(QColor(Qt::lightGray));
    const int alignment = Qt::AlignLeft | Qt::AlignVCenter;

    const QFont normalFont = painter->font();
    painter->setFont(m_titleFont);
    painter->drawText(m_titleRect, alignment, m_title);
    // Without this the lines below would be drawn in the large title font, while their height was
    // measured with the normal one.
    painter->setFont(normalFont);

    painter->drawText(m_versionRect, alignment, tr("Version") + QLatin1Char(' ') + Parts::versionText());
    painter->drawText(m_legalRect, alignment,
                      tr("Copyright \u00a9 %1 Orvex. LUMERIX and Vistrel are trademarks of Orvex.",
                         "Legal notice; %1 is the range of years")
                          .arg(Parts::copyrightYears()));
    painter->drawText(m_rightsRect, alignment, tr("All rights reserved"));
    painter->drawText(m_messageRect, alignment, message());
}

} // namespace Vistrel::View::Dialogs
