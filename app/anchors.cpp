/*
 * Keeps absolutely placed child controls anchored to the edges of their area. Anchor records a
 * control's geometry at that moment as its designed rectangle. The event filter installed on the
 * area reapplies every recorded rectangle on each resize, shifted or stretched by how far the
 * area's size differs from the designed size.
 */
#include "app/anchors.h"

#include <QEvent>
#include <QWidget>

namespace {

// Position and length of one side of a control after the area grew by delta.
void Stretch(int& start, int& length, int delta, bool startAnchored, bool endAnchored) {
    // With both sides anchored the length grows by delta and never drops below zero: width 100
    // with delta -150 gives 0. With only the end anchored the start moves by delta; otherwise
    // nothing changes.
    if (startAnchored && endAnchored)
        length = std::max(0, length + delta);
    else if (endAnchored)
        start += delta;
}

} // namespace

TAnchors::TAnchors(QWidget* area, QSize designedSize)
    : QObject(area), FArea(area), FDesignedSize(designedSize) {
    area->installEventFilter(this);
}

void TAnchors::Anchor(QWidget* control, Qt::Edges edges) {
    FControls.push_back({control, control->geometry(), edges});
}

void TAnchors::Apply(QSize areaSize) const {
    // Deltas are taken from the designed size, not the previous size, and each control starts from
    // its designed rectangle, so repeated resizes never accumulate.
    const int dx = areaSize.width() - FDesignedSize.width();
    const int dy = areaSize.height() - FDesignedSize.height();
    for (const Anchored& anchored : FControls) {
        int left = anchored.designed.left();
        int width = anchored.designed.width();
        int top = anchored.designed.top();
        int height = anchored.designed.height();
        Stretch(left, width, dx, anchored.edges & Qt::LeftEdge, anchored.edges & Qt::RightEdge);
        Stretch(top, height, dy, anchored.edges & Qt::TopEdge, anchored.edges & Qt::BottomEdge);
        anchored.control->setGeometry(left, top, width, height);
    }
}

bool TAnchors::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FArea && event->type() == QEvent::Resize)
        Apply(FArea->size());
    // The event always goes on to the area; the filter never consumes it.
    return QObject::eventFilter(watched, event);
}
