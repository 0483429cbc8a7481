#pragma once
// A named list of the program's images, addressed by index as the layout
// numbers them (main list: 18 version, 22 message, 35 port open, 36 port
// closed; start: 0 "Start", 1 "Stop"; details: 0 collapsed, 1 expanded;
// autodetect: the eight frames of the busy spinner).

#include <QIcon>
#include <QPixmap>
#include <QString>

class TImageList {
public:
    explicit TImageList(QString name);

    // A null pixmap / icon for an index the list does not hold (-1: none).
    QPixmap Pixmap(int index) const;
    QIcon Icon(int index) const;
    // Number of images at indices 0, 1, 2, ... without a gap.
    int Count() const;

private:
    QString ResourcePath(int index) const;

    QString FName;
};

// The main window's image list and the names of its images.
enum MainImage : int {
    NoImage = -1,
    VersionImage = 18,
    MessageImage = 22,
    PortOpenImage = 35,
    PortClosedImage = 36,
};
const TImageList& MainImageList();
