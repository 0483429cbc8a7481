/*
 * Emits dropDown just before the base class opens the list.
 */
#include "app/drop_down_combo_box.h"

void TDropDownComboBox::showPopup() {
    emit dropDown();
    QComboBox::showPopup();
}
