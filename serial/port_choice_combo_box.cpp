/*
 * Combo box that signals each drop-down before its list opens.
 */
#include "serial/port_choice_combo_box.h"

void TDropDownComboBox::showPopup() {
    emit dropDown();
    QComboBox::showPopup();
}
