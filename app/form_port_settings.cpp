/*
 * Edits the serial component's line settings in a fixed-size dialog that holds the component by
 * reference. The constructor builds the widgets, and FormCreate selects each list's entry from the
 * component's current rate, data bits, parity and stop bits. The rate goes through kBaudList,
 * while for the other three the list position is the enum value itself. ShowPortDescription may
 * make the dialog taller to fit a wrapped description. OK writes every list that has a selection
 * back to the component and accepts; Cancel rejects and writes nothing.
 */
#include "app/form_port_settings.h"

#include "app/plain_tool_tip.h"

#include "ui_form_port_settings.h"

#include <QStyle>

#include <iterator>

namespace {

// The baud list's entries in order; 14400 has none.
constexpr TVaBaudrate kBaudList[] = {br300,  br600,   br1200,  br2400,  br4800,
                                     br9600, br19200, br38400, br57600, br115200};

int BaudListIndex(TVaBaudrate rate) {
    // A linear search over the ten entries; a rate with no entry returns -1, so nothing is
    // selected.
    for (int i = 0; i < static_cast<int>(std::size(kBaudList)); ++i) {
        if (kBaudList[i] == rate)
            return i;
    }
    return -1;
}

} // namespace

TForm_PortSettings::TForm_PortSettings(QWidget* owner, TVaComm& comm)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TForm_PortSettings>()), FComm(comm) {
    ui->setupUi(this);
    // The starting size; ShowPortDescription can change the height later.
    setFixedSize(194, 195);

    QFont listFont(QStringLiteral("Tahoma"));
    listFont.setPointSize(8);
    for (QComboBox* list :
         {ui->ComboBoxBaudRate, ui->ComboBoxDataBit, ui->ComboBoxParity, ui->ComboBoxStopBit})
        list->setFont(listFont);
    ui->BitBtn_OK->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    ui->BitBtn_Cancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

    connect(ui->BitBtn_OK, &QPushButton::clicked, this, &TForm_PortSettings::BitBtn_OKClick);
    connect(ui->BitBtn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
}

TForm_PortSettings::~TForm_PortSettings() = default;

void TForm_PortSettings::FormCreate() {
    // A rate without an entry (14400) selects none; OK then leaves the component's rate alone.
    ui->ComboBoxBaudRate->setCurrentIndex(BaudListIndex(FComm.Baudrate()));
    // These three rely on each enum value being the same as its list position.
    ui->ComboBoxDataBit->setCurrentIndex(FComm.Databits());
    ui->ComboBoxParity->setCurrentIndex(FComm.Parity());
    ui->ComboBoxStopBit->setCurrentIndex(FComm.Stopbits());
}

void TForm_PortSettings::ShowPortDescription(const QString& description) {
    if (description.isEmpty())
        return;
    QLabel* label = ui->Label_PortDescription;
    // By-id names have no blanks: a zero-width space after each separator lets them wrap there.
    QString wrappable = description;
    for (const QChar separator : {u'_', u'-', u'.'})
        wrappable.replace(separator, QString(separator) + QChar(0x200B));
    label->setText(wrappable);
    label->setToolTip(PlainToolTip(description));
    // The label's height is set to what the wrapped text needs at its present width.
    label->resize(label->width(), label->heightForWidth(label->width()));
    label->show();
    constexpr int bottomMargin = 8;
    // The dialog then ends 8 px below the label.
    setFixedSize(width(), label->y() + label->height() + bottomMargin);
}

void TForm_PortSettings::BitBtn_OKClick() {
    // A list with no selection (-1) leaves that setting of the component unchanged.
    if (const int baud = ui->ComboBoxBaudRate->currentIndex(); baud >= 0)
        FComm.SetBaudrate(kBaudList[baud]);
    if (const int parity = ui->ComboBoxParity->currentIndex(); parity >= 0)
        FComm.SetParity(static_cast<TVaParity>(parity));
    if (const int databits = ui->ComboBoxDataBit->currentIndex(); databits >= 0)
        FComm.SetDatabits(static_cast<TVaDatabits>(databits));
    if (const int stopbits = ui->ComboBoxStopBit->currentIndex(); stopbits >= 0)
        FComm.SetStopbits(static_cast<TVaStopbits>(stopbits));
    accept();
}

void TForm_PortSettings::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centres the frame on the owner's frame; with no owner, the dialog keeps Qt's placement.
    if (QWidget* owner = parentWidget()) {
        QRect frame = frameGeometry();
        frame.moveCenter(owner->frameGeometry().center());
        move(frame.topLeft());
    }
}
