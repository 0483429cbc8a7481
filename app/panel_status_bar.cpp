/*
 * Builds three sunken frames on the status bar, each holding a 16-pixel image label and a
 * stretching plain-text label, and lays them out left to right at the widths in kPanelStarts.
 * SetPanel and ClearPanel change one panel's image, given as an index into the main image list,
 * and its text. Width changes through SetPanelWidth and every resize of the bar place all frames
 * again through PlacePanels. Resizes and double-clicks are passed on as signals after the base
 * class has handled them.
 */
#include "app/panel_status_bar.h"

#include "app/image_list.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace {

constexpr int kHeight = 19;
constexpr int kImageSize = 16;

struct PanelStart {
    int width;
    int image;
};
// Starting width and image of each panel, in Panel order: VersionPanel 100 pixels, MessagePanel
// 365, PortPanel 125.
constexpr std::array<PanelStart, 3> kPanelStarts{{
    {100, VersionImage},
    {365, MessageImage},
    {125, PortClosedImage},
}};

} // namespace

TPanelStatusBar::TPanelStatusBar(QWidget* parent) : QStatusBar(parent) {
    setFixedHeight(kHeight);
    for (std::size_t i = 0; i < FPanels.size(); ++i) {
        PanelWidgets& panel = FPanels[i];
        auto* frame = new QFrame(this);
        frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        auto* layout = new QHBoxLayout(frame);
        layout->setContentsMargins(2, 0, 2, 0);
        layout->setSpacing(3);
        panel.frame = frame;
        panel.image = new QLabel(frame);
        panel.image->setFixedSize(kImageSize, kImageSize);
        panel.text = new QLabel(frame);
        // Messages carry system errors and device names: never taken for markup.
        panel.text->setTextFormat(Qt::PlainText);
        layout->addWidget(panel.image);
        layout->addWidget(panel.text, 1);
        panel.width = kPanelStarts[i].width;
        // Goes through SetPanel so that imageIndex and the shown pixmap agree from the start.
        SetPanel(static_cast<Panel>(i), QString(), kPanelStarts[i].image);
    }
    PlacePanels();
}

int TPanelStatusBar::PanelWidth(Panel panel) const {
    return FPanels[panel].width;
}

void TPanelStatusBar::SetPanelWidth(Panel panel, int width) {
    // A negative width is clamped to 0, which collapses the panel without moving the panels before
    // it.
    FPanels[panel].width = std::max(0, width);
    PlacePanels();
}

QString TPanelStatusBar::PanelText(Panel panel) const {
    return FPanels[panel].text->text();
}

int TPanelStatusBar::PanelImage(Panel panel) const {
    return FPanels[panel].imageIndex;
}

QRect TPanelStatusBar::PanelGeometry(Panel panel) const {
    return FPanels[panel].frame->geometry();
}

void TPanelStatusBar::SetPanel(Panel panel, const QString& text, int imageIndex) {
    PanelWidgets& widgets = FPanels[panel];
    widgets.imageIndex = imageIndex;
    widgets.image->setPixmap(MainImageList().Pixmap(imageIndex));
    widgets.text->setText(text);
}

void TPanelStatusBar::ClearPanel(Panel panel) {
    SetPanel(panel, QString(), NoImage);
}

// Frames are positioned by hand and never added to the status bar's own layout: each starts where
// the previous one ends. With the starting widths they begin at x = 0, 100 and 465.
void TPanelStatusBar::PlacePanels() {
    int left = 0;
    for (PanelWidgets& panel : FPanels) {
        panel.frame->setGeometry(left, 0, panel.width, height());
        left += panel.width;
    }
}

void TPanelStatusBar::resizeEvent(QResizeEvent* event) {
    QStatusBar::resizeEvent(event);
    // The base class's handling does not move the frames, so they are placed again at the bar's
    // new height before listeners are told.
    PlacePanels();
    emit resized();
}

void TPanelStatusBar::mouseDoubleClickEvent(QMouseEvent* event) {
    QStatusBar::mouseDoubleClickEvent(event);
    // The point is in the status bar's coordinates, so a receiver can test it against
    // PanelGeometry to find the panel that was hit.
    emit doubleClicked(event->position().toPoint());
}
