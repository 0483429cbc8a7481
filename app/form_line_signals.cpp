// The main window's line settings label and the line signals.

#include "app/line_settings_label.h"

#include "app/form_quorlink.h"
#include "serial/line_settings.h"

#include <cstdlib>

namespace {

// The label's left edge, counted back from the Port Settings button.
constexpr int kPlainOffset = 84;

// Offset for the bold label, chosen by how many digits the rate has: 6 or more gives 80, 5 gives
// 83, 4 gives 86, and anything shorter gives 89. For example, 115200 has six digits, so the offset
// is 80.
int BoldOffset(int digits) {
    if (digits >= 6)
        return 80;
    if (digits == 5)
        return 83;
    if (digits == 4)
        return 86;
    return 89;
}

} // namespace

void TForm_Quorlink::ConnectLineSignalHandlers() {
    connect(&Timer_DSR, &QTimer::timeout, this, &TForm_Quorlink::Timer_DSRTimer);
    connect(&Timer_CTS, &QTimer::timeout, this, &TForm_Quorlink::Timer_CTSTimer);
    connect(ui->Showsignals1, &QAction::triggered, this, &TForm_Quorlink::Showsignals1Click);
    connect(ui->CheckBox_DTR, &QAbstractButton::clicked, this, &TForm_Quorlink::CheckBox_DTRClick);
    connect(ui->CheckBox_RTS, &QAbstractButton::clicked, this, &TForm_Quorlink::CheckBox_RTSClick);
}

// Only 57600 baud, 8 data bits, no parity and 1 stop bit count as standard; any other combination
// is shown bold.
bool AtStandardLineSettings(const TVaComm& comm) {
    return comm.Baudrate() == br57600 && comm.Databits() == db8 && comm.Parity() == paNone &&
           comm.Stopbits() == sb1;
}

void TForm_Quorlink::ShowLineSettings(const QString& text) {
    QLabel* label = ui->Label_PortSettings;
    label->setText(text);
    // The weight is decided by what the component holds, not by the label's text.
    const bool standard = AtStandardLineSettings(Port.Comm());
    QFont font = label->font();
    font.setBold(!standard);
    label->setFont(font);
    // For example, "57600" gives 5 digits. Text that is not a number gives 0, which counts as 1
    // digit and gives offset 89.
    const int digits = static_cast<int>(QString::number(std::abs(text.toInt())).size());
    // Standard settings always use 84, whatever the digit count.
    const int offset = standard ? kPlainOffset : BoldOffset(digits);
    label->move(ui->AdvGlowButton_ComTestLineSetup->x() - offset, label->y());
}

void TForm_Quorlink::Showsignals1Click() {
    // The menu entry is checkable: its check mark has already turned over.
    ui->StatusBar1->ClearPanel(TPanelStatusBar::MessagePanel);
    // All four boxes follow the single check mark together.
    const bool show = ui->Showsignals1->isChecked();
    for (QCheckBox* signal :
         {ui->CheckBox_DSR, ui->CheckBox_DTR, ui->CheckBox_CTS, ui->CheckBox_RTS})
        signal->setVisible(show);
}

// The line signals are polled: on each tick the component's input state is copied into the box,
// which only displays it.
void TForm_Quorlink::Timer_DSRTimer() {
    ui->CheckBox_DSR->setChecked(Port.Comm().DSR());
}

void TForm_Quorlink::Timer_CTSTimer() {
    ui->CheckBox_CTS->setChecked(Port.Comm().CTS());
}

// DTR and RTS are outputs: a click writes the box's new state to the line.
void TForm_Quorlink::CheckBox_DTRClick() {
    Port.Comm().SetDTR(ui->CheckBox_DTR->isChecked());
}

void TForm_Quorlink::CheckBox_RTSClick() {
    Port.Comm().SetRTS(ui->CheckBox_RTS->isChecked());
}
