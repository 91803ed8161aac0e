#pragma once
// The window shown while the program starts: the splash logo beside the
// program's title, version, legal notice and the latest start-up message, all
// drawn by the splash itself on a dark background.

#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QSplashScreen>
#include <QString>

namespace Vistrel::View::Dialogs {

class SplashScreen : public QSplashScreen {
    Q_OBJECT

public:
    // Centred on the work area of the given screen; a number that names no
    // screen means the primary one. The title is the product's name, which
    // is not translated.
    explicit SplashScreen(int screen, const QString& title = QStringLiteral("LUMERIX Vistrel"));

    // Where the parts are drawn on the pixmap; every text line has the
    // title's width.
    QRect logoRect() const noexcept { return m_logoRect; }
    QRect titleRect() const noexcept { return m_titleRect; }
    QRect versionRect() const noexcept { return m_versionRect; }
    QRect legalRect() const noexcept { return m_legalRect; }
    QRect rightsRect() const noexcept { return m_rightsRect; }
    QRect messageRect() const noexcept { return m_messageRect; }

protected:
    void drawContents(QPainter* painter) override;

private:
    void layoutContents();

    QPixmap m_logo;
    QString m_title;
    QFont m_titleFont;
    QRect m_logoRect;
    QRect m_titleRect;
    QRect m_versionRect;
    QRect m_legalRect;
    QRect m_rightsRect;
    QRect m_messageRect;
};

} // namespace Vistrel::View::Dialogs
