/*
 * Each setter stores its value and rebuilds the icon from the list and index, so the two may be
 * called in either order.
 */
#include "app/glyph_button.h"

TGlyphButton::TGlyphButton(QWidget* parent) : QToolButton(parent) {
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

void TGlyphButton::SetImages(const QString& imageListName) {
    FImages = TImageList(imageListName);
    UpdateLook();
}

void TGlyphButton::SetImageIndex(int index) {
    FImageIndex = index;
    UpdateLook();
}

void TGlyphButton::UpdateLook() {
    setIcon(FImages.Icon(FImageIndex));
}
