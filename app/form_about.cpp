/*
 * Builds and runs the About dialog. The constructor sets a fixed size, the fonts, colours and link
 * text, and centres the box on its parent's screen. FormShow fills the texts from the version
 * record on each non-spontaneous show event. A click or double-click on the link opens the address
 * and closes the box, and Escape closes it. MakerWebAddress vets a configured address before it
 * becomes the link.
 */
#include "app/form_about.h"

#include "app/version_texts.h"
#include "support/exe_version.h"
#include "ui_form_about.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QScreen>
#include <QUrl>

namespace {

QFont ArialFont(int pixelSize, bool bold) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QString Local(const std::string& text) {
    return QString::fromLocal8Bit(text);
}

} // namespace

TForm_About::TForm_About(QWidget* parent, const QString& title, const QString& webAddress,
                         std::string exePath)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TForm_About>()), FTitle(title), FWebAddress(webAddress),
      FExePath(std::move(exePath)) {
    ui->setupUi(this);
    // The size after setupUi is the designed one; the box cannot be resized.
    setFixedSize(size());
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    ui->Picture_Logo->setPixmap(QPixmap(QStringLiteral(":/images/logo.xpm")));
    ui->Label_ProductName->setFont(ArialFont(24, true));
    ui->Label_ProductName2->setFont(ArialFont(19, true));
    ui->Label_Version->setFont(ArialFont(24, true));
    QPalette black = ui->Label_Version->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    ui->Label_Version->setPalette(black);
    ui->Label_Copyright->setFont(ArialFont(16, false));
    QFont link = ArialFont(16, true);
    link.setUnderline(true);
    ui->Label_Link->setFont(link);
    QPalette blue = ui->Label_Link->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    ui->Label_Link->setPalette(blue);
    ui->Label_Link->setText(FWebAddress);

    connect(ui->Label_Link, &TPictureLabel::clicked, this, &TForm_About::Label_LinkClick);
    connect(ui->Label_Link, &TPictureLabel::doubleClicked, this, &TForm_About::Label_LinkClick);

    QRect frame = frameGeometry();
    // Centres the box on the parent's screen when there is a parent, otherwise on the box's own
    // screen.
    frame.moveCenter((parent ? parent->screen() : screen())->availableGeometry().center());
    move(frame.topLeft());
}

TForm_About::~TForm_About() = default;

void TForm_About::FormShow() {
    const CExeVersion version(FExePath);
    setWindowTitle(FTitle);
    // The product name is split into the two product labels. Local reads each text in the locale's
    // 8-bit encoding.
    const auto [first, second] = SplitProductName(version.ProductName());
    ui->Label_ProductName->setText(Local(first));
    ui->Label_ProductName2->setText(Local(second));
    ui->Label_Version->setText(Local(
        VersionText(version.MajorVersion(), version.MinorVersion(), version.ReleaseVersion())));
    ui->Label_Copyright->setText(Local(version.LegalCopyright()));
}

void TForm_About::Label_LinkClick() {
    QDesktopServices::openUrl(QUrl(FWebAddress));
    // The box closes whether or not the address could be opened.
    close();
}

bool TForm_About::FormShortCut(int key, Qt::KeyboardModifiers modifiers) {
    // Escape counts only when Shift, Alt and Ctrl are all up; other modifiers, such as Meta, do
    // not stop it.
    if (key != Qt::Key_Escape ||
        (modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier)))
        return false;
    close();
    return true;
}

void TForm_About::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, as on restoring a minimised box. Only
    // shows started by the program itself, such as exec, read the version record again.
    if (!event->spontaneous())
        FormShow();
}

void TForm_About::keyPressEvent(QKeyEvent* event) {
    // Only the box's own shortcut closes it: QDialog would also take Escape with modifiers.
    if (!FormShortCut(event->key(), event->modifiers()) && event->key() != Qt::Key_Escape)
        QDialog::keyPressEvent(event);
}

QString MakerWebAddress(const QString& configured) {
    const QUrl url(configured.trimmed(), QUrl::StrictMode);
    if (url.isValid() &&
        (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
        !url.host().isEmpty())
        return configured.trimmed();
    return QString::fromLatin1(kDefaultMakerWebAddress);
}
