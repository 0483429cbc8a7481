#pragma once
// The splash screen shown while the program starts: the logo and four text items (family name,
// program name, version, status line) written in the small HTML dialect of the layout.

#include <QWidget>

#include <array>

class QLabel;
class CExeVersion;

class TSplashScreen : public QWidget {
    Q_OBJECT
public:
    enum Item : int { FamilyItem = 0, NameItem = 1, VersionItem = 2, StatusItem = 3 };

    explicit TSplashScreen(QWidget* parent = nullptr);

    // The item's text as it was given; SetItemText renders it.
    QString ItemText(Item item) const;
    void SetItemText(Item item, const QString& html);

    // Fills the family, program name and version items from the version record.
    void SplashScreenBeforeShow(const CExeVersion& version);

    // Draws what has changed now, while start-up still holds the event loop.
    void Repaint();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<QLabel*, 4> FItems{};
    std::array<QString, 4> FTexts;
};

// The version item's HTML for the version record's numbers.
QString SplashVersionHtml(const CExeVersion& version);

// The layout's HTML for Qt's rich text: a FONT size is a size in pixels.
QString QtRichText(const QString& html);
