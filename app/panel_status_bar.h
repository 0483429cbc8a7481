#pragma once
// The main window's status bar: three panels side by side from the left
// edge, each an image of the main image list and a text.

#include <QStatusBar>

#include <array>

class QLabel;

class TPanelStatusBar : public QStatusBar {
    Q_OBJECT
public:
    enum Panel : int { VersionPanel = 0, MessagePanel = 1, PortPanel = 2 };

    explicit TPanelStatusBar(QWidget* parent = nullptr);

    int PanelWidth(Panel panel) const;
    void SetPanelWidth(Panel panel, int width);
    QString PanelText(Panel panel) const;
    int PanelImage(Panel panel) const;
    QRect PanelGeometry(Panel panel) const;

    void SetPanel(Panel panel, const QString& text, int imageIndex);
    // No image and no text.
    void ClearPanel(Panel panel);

signals:
    void resized();
    void doubleClicked(QPoint position);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    struct PanelWidgets {
        QWidget* frame = nullptr;
        QLabel* image = nullptr;
        QLabel* text = nullptr;
        int imageIndex = -1;
        int width = 0;
    };

    void PlacePanels();

    std::array<PanelWidgets, 3> FPanels;
};
