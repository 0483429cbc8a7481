#include "app/image_list.h"

#include <QFile>

#include <utility>

// The images live in the static library's resources, which the linker keeps
// only when something refers to them. (Q_INIT_RESOURCE must not be used inside
// a namespace.)
static void LoadImageResources() {
    static const bool loaded = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    (void)loaded;
}

TImageList::TImageList(QString name) : FName(std::move(name)) {
    LoadImageResources();
}

QString TImageList::ResourcePath(int index) const {
    return QStringLiteral(":/images/%1/%2.xpm").arg(FName).arg(index);
}

QPixmap TImageList::Pixmap(int index) const {
    if (index < 0)
        return {};
    return QPixmap(ResourcePath(index));
}

QIcon TImageList::Icon(int index) const {
    const QPixmap pixmap = Pixmap(index);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

int TImageList::Count() const {
    int count = 0;
    while (QFile::exists(ResourcePath(count)))
        ++count;
    return count;
}

const TImageList& MainImageList() {
    static const TImageList list(QStringLiteral("main"));
    return list;
}
