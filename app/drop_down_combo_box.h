#pragma once
// A drop-down list that says when its list is about to open, so that it can be refilled first.

#include <QComboBox>

class TDropDownComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    void showPopup() override;

signals:
    void dropDown();
};
