// The splash screen: the logo and the text block centred beside each other,
// every line as wide as the title, the pixmap around both, and what it draws.

#include "DialogsTestSupport.h"
#include "../../../../Libraries/View/ViewTestSupport.h"

#include <View/Dialogs/SplashScreen.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

using Vistrel::View::Dialogs::SplashScreen;

namespace {

// Checks the splash screen's geometry through the rectangles it reports, then its drawing through
// a grabbed image. The layout tests build a splash, read the logo, title and line rectangles and
// compare them with each other and with the pixmap's size, sharing one helper for the lines under
// the title. The application font is state shared by the whole process, so a test that changes it
// does so through a scope object that puts it back.
class SplashScreenTest : public ::testing::Test {
protected:
    dialogstest::Application application;

    // The application font decides the height of the text lines (the title
    // keeps its 30 pixels).
    struct FontScope {
        // The font must be set before the splash is constructed, or the splash is laid out with
        // the old one.
        explicit FontScope(int pixelSize) : saved(QApplication::font())
        {
            QFont font = saved;
            font.setPixelSize(pixelSize);
            QApplication::setFont(font);
        }
        ~FontScope() { QApplication::setFont(saved); }
        QFont saved;
    };
};

// Walks down from the title, each line measured from the one above, so a failure's trace number
// tells which line is off: 0 is the version, 3 the message.
void expectLinesUnderTitle(const SplashScreen& splash)
{
    const QRect title = splash.titleRect();
    const QRect lines[] = {splash.versionRect(), splash.legalRect(), splash.rightsRect(), splash.messageRect()};
    // QRect::bottom() is the last row inside the rectangle, so a gap of 6 leaves 5 empty rows: a
    // title ending at row 69 puts the version at row 75.
    const int gaps[] = {6, 12, 6, 12};
    QRect above = title;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].left(), title.left());
        EXPECT_EQ(lines[i].width(), title.width());
        EXPECT_EQ(lines[i].top(), above.bottom() + gaps[i]);
        above = lines[i];
    }
    EXPECT_EQ(title.left(), splash.logoRect().right() + 40);
}

TEST_F(SplashScreenTest, ShorterOfLogoAndTextIsCentredBesideTheOther)
{
    struct Case {
        int fontPixels;
        bool logoTaller;
    };
    // The logo is 160 pixels high: small lines leave the text block shorter,
    // large ones make it taller.
    for (const Case& c : {Case{10, true}, Case{60, false}}) {
        SCOPED_TRACE(c.fontPixels);
        FontScope font(c.fontPixels);
        const SplashScreen splash(0);
        const QRect logo = splash.logoRect();
        ASSERT_EQ(logo.size(), QSize(160, 160));
        expectLinesUnderTitle(splash);
        const int textTop = splash.titleRect().top();
        // The text block reaches 6 pixels below the message's last row; centring and pixmap height
        // both count from there.
        const int textBottom = splash.messageRect().bottom() + 6;
        EXPECT_EQ(logo.left(), 40);
        if (c.logoTaller) {
            EXPECT_EQ(logo.top(), 40);
            EXPECT_GT(textTop, 40);
            // The space above and below may differ by one pixel, since an odd remainder cannot be
            // halved.
            EXPECT_LE(std::abs((textTop - logo.top()) - (logo.bottom() - textBottom)), 1);
            // With the logo at 40 and 160 high, its last row is 199 and the pixmap is 239 high.
            EXPECT_EQ(splash.pixmap().height(), logo.bottom() + 40);
        } else {
            EXPECT_EQ(textTop, 40);
            EXPECT_GT(logo.top(), 40);
            EXPECT_LE(std::abs((logo.top() - textTop) - (textBottom - logo.bottom())), 1);
            EXPECT_EQ(splash.pixmap().height(), textBottom + 40);
        }
        EXPECT_EQ(splash.pixmap().width(), splash.titleRect().right() + 40);
    }
}

TEST_F(SplashScreenTest, LongTitleWidensThePixmapAndEveryLine)
{
    const SplashScreen normal(0);
    const SplashScreen wide(0, "LUMERIX Vistrel with a very much longer product name than usual");
    EXPECT_GT(wide.titleRect().width(), normal.titleRect().width() + 200);
    EXPECT_EQ(wide.pixmap().width(), wide.titleRect().right() + 40);
    EXPECT_GT(wide.pixmap().width(), normal.pixmap().width());
    expectLinesUnderTitle(wide);
}

TEST_F(SplashScreenTest, CentredOnTheScreenItNames)
{
    QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);
    // Numbers that name no screen, -1 and 99, must give the same place as 0, the primary screen.
    for (int screen : {0, -1, 99}) {
        SCOPED_TRACE(screen);
        const SplashScreen splash(screen);
        const QRect frame(splash.pos(), splash.pixmap().size());
        EXPECT_LE((frame.center() - primary->availableGeometry().center()).manhattanLength(), 1);
    }
}

TEST_F(SplashScreenTest, DrawsLogoAndTextOnTheDarkBackground)
{
    SplashScreen splash(0);
    splash.show();
    splash.showMessage("Loading materials");
    const QImage image = splash.grab().toImage();
    // Equal sizes let the splash's rectangles index the image's pixels directly.
    ASSERT_EQ(image.size(), splash.pixmap().size());
    EXPECT_TRUE(viewtest::saveScreenshot(image, "SplashScreen.png"));
    EXPECT_EQ(QColor(image.pixel(2, 2)), QColor(50, 50, 50));
    EXPECT_EQ(QColor(image.pixel(image.width() - 3, image.height() - 3)), QColor(50, 50, 50));

    // Something other than the background inside the logo's and the title's
    // rectangles, and light grey text pixels among them.
    const auto drawnIn = [&image](const QRect& rect, bool lightGrey) {
        // Both bounds are inclusive, as bottom() and right() are still inside the rectangle.
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QColor colour(image.pixel(x, y));
                // Light grey must match exactly, so blended glyph edges do not count; one fully
                // covered pixel is enough.
                if (lightGrey ? colour == QColor(Qt::lightGray) : colour != QColor(50, 50, 50))
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(drawnIn(splash.logoRect(), false));
    EXPECT_TRUE(drawnIn(splash.titleRect(), true));
    EXPECT_TRUE(drawnIn(splash.versionRect(), false));
    EXPECT_TRUE(drawnIn(splash.messageRect(), false));
    EXPECT_GT(viewtest::colourCount(image), 20);

    // The message is the splash's own drawing: a new one changes its line.
    const QImage before = image.copy(splash.messageRect());
    splash.showMessage("Building the main window");
    EXPECT_NE(splash.grab().toImage().copy(splash.messageRect()), before);
}

} // namespace
