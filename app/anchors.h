#pragma once
// Keeps controls placed absolutely in an area anchored to its edges, as the
// layout was designed: a control anchored right keeps its distance to the
// right edge, one anchored left and right stretches with the area, likewise
// top and bottom.

#include <QObject>
#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

class TAnchors : public QObject {
public:
    // area's children were placed for an area of designedSize.
    TAnchors(QWidget* area, QSize designedSize);

    // edges: the sides the control keeps its distance to; without Qt::LeftEdge
    // / Qt::TopEdge it moves with the right / bottom edge, with both it stretches.
    void Anchor(QWidget* control, Qt::Edges edges);

    // Places the anchored controls for an area of the given size.
    void Apply(QSize areaSize) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Anchored {
        QWidget* control;
        QRect designed;
        Qt::Edges edges;
    };

    QWidget* FArea;
    QSize FDesignedSize;
    std::vector<Anchored> FControls;
};
