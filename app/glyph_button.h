#pragma once
// A button showing one image of its image list beside its caption.

#include "app/image_list.h"

#include <QToolButton>

class TGlyphButton : public QToolButton {
    Q_OBJECT
public:
    explicit TGlyphButton(QWidget* parent = nullptr);

    void SetImages(const QString& imageListName);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int index);

private:
    void UpdateLook();

    TImageList FImages{QString()};
    int FImageIndex = 0;
};
