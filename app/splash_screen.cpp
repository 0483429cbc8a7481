/*
 * Builds the start-up splash as a fixed 540×214 white window with a scaled logo and four rich-text
 * labels, placed from kItemLayouts in Item order. Texts are kept as given in FTexts and shown
 * through QtRichText, which turns the layout's FONT sizes into pixel sizes. SplashScreenBeforeShow
 * fills the first three items. The constructor must run before any SetItemText, since the labels
 * start out as null pointers. Repaint pushes changes onto the screen while start-up keeps the
 * event loop busy.
 */
#include "app/splash_screen.h"

#include "app/version_texts.h"
#include "support/exe_version.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>

namespace {

// One label's place: its rectangle, its text alignment, and whether it paints its own white
// background over what lies beneath it.
struct ItemLayout {
    QRect geometry;
    Qt::Alignment alignment;
    bool filled;
};

constexpr QSize kSplashSize{540, 214};
const QRect kLogoGeometry{8, 8, 195, 130};

// Indexed by the Item values, so the rows run family, name, version, status. The version label (y
// 127 to 147) and the status label (y 138 to 206) overlap by 9 pixels.
const std::array<ItemLayout, 4> kItemLayouts{{
    {{238, 29, 237, 20}, Qt::AlignCenter, true},
    {{218, 49, 292, 80}, Qt::AlignCenter, true},
    {{253, 127, 202, 20}, Qt::AlignCenter, false},
    {{1, 138, 500, 68}, Qt::AlignBottom | Qt::AlignHCenter, true},
}};

} // namespace

// An ordinary window without a frame: window managers keep the splash window type above every
// other window, and the splash must not cover the window the user works in meanwhile, nor take
// the focus from it.
TSplashScreen::TSplashScreen(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("SplashScreen"));
    setFixedSize(kSplashSize);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);

    auto* logo = new QLabel(this);
    logo->setGeometry(kLogoGeometry);
    logo->setScaledContents(true);
    logo->setPixmap(QPixmap(QStringLiteral(":/images/logo.xpm")));

    QFont standard(QStringLiteral("Tahoma"));
    standard.setPointSize(8);
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        QLabel* item = new QLabel(this);
        item->setGeometry(kItemLayouts[i].geometry);
        item->setAlignment(kItemLayouts[i].alignment);
        item->setTextFormat(Qt::RichText);
        item->setFont(standard);
        item->setAutoFillBackground(kItemLayouts[i].filled);
        FItems[i] = item;
    }
    // The status line's fill reaches up over the version's lower half.
    FItems[VersionItem]->raise();
    SetItemText(StatusItem, QStringLiteral("<P align=\"center\"><FONT face=\"Arial\" "
                                           "size=\"10\">Loading program ...</FONT></P>"));
}

QString TSplashScreen::ItemText(Item item) const {
    return FTexts[item];
}

// Keeps the text unconverted, so that ItemText gives back exactly what was set, while the label
// shows the converted form.
void TSplashScreen::SetItemText(Item item, const QString& html) {
    FTexts[item] = html;
    FItems[item]->setText(QtRichText(html));
}

void TSplashScreen::SplashScreenBeforeShow(const CExeVersion& version) {
    SetItemText(FamilyItem, QStringLiteral("<FONT size=\"18\" face=\"Arial\"><P align=\"center\">"
                                           "<B>MARLOVEX</FONT></P></B>"));
    SetItemText(NameItem, QStringLiteral("<FONT size=\"14\" face=\"Arial\"><P align=\"center\">"
                                         "<B>Quorlink</FONT></P></B>"));
    SetItemText(VersionItem, SplashVersionHtml(version));
}

void TSplashScreen::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // A white splash on a light desktop needs an edge.
    QPainter painter(this);
    painter.setPen(Qt::gray);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TSplashScreen::Repaint() {
    repaint();
    // Runs pending paint and timer events but leaves clicks and keys queued, so nothing the user
    // does is handled before start-up is ready.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QString SplashVersionHtml(const CExeVersion& version) {
    const std::string text =
        VersionText(version.MajorVersion(), version.MinorVersion(), version.ReleaseVersion());
    return QStringLiteral("<FONT size=\"18\" face=\"Arial\"><P align=\"center\"><B>") +
           QString::fromLocal8Bit(text) + QStringLiteral("</FONT></P></B>");
}

// For example <FONT size="10"> becomes <FONT style="font-size:10px">. The match ignores case, so
// SIZE= is rewritten too, and every size attribute in the text is replaced.
QString QtRichText(const QString& html) {
    static const QRegularExpression fontSize(QStringLiteral("size=\"(\\d+)\""),
                                             QRegularExpression::CaseInsensitiveOption);
    QString rich = html;
    rich.replace(fontSize, QStringLiteral("style=\"font-size:\\1px\""));
    return rich;
}
