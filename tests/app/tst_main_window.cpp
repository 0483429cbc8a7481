// The main window: its controls, their anchors, the keyboard shortcuts, the
// details area and the status bar.

#include "app/form_quorlink.h"
#include "app/image_list.h"
#include "support/exe_version.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QtTest>

#include <memory>

// Each test function gets a new form from init and loses it in cleanup, so no test sees another
// test's window size, hidden or disabled controls, fonts or signal connections.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controlsAtDesignedSize_data();
    void controlsAtDesignedSize();
    void startState();
    void anchorsFollowTheWindow_data();
    void anchorsFollowTheWindow();
    void logoOnlyInAWideWindow();
    void statusBarPanels();
    void detailsOnAndOff();
    void shortcuts_data();
    void shortcuts();
    void focusGoesToThePortList();
    void captionsFitWithEitherFont_data();
    void captionsFitWithEitherFont();

private:
    void ShowAtClientSize(int width, int height);

    // Owned form under test; it exists only between init and cleanup, so each slot below may
    // change it freely.
    std::unique_ptr<TForm_Quorlink> FForm;
};

void TestMainWindow::init() {
    FForm = std::make_unique<TForm_Quorlink>();
}

void TestMainWindow::cleanup() {
    FForm.reset();
}

// Shows the form and waits until it is exposed, then resizes it and polls until the reported size
// matches. The compared size is the widget's client area without the frame, which is the size the
// geometry tables below are built for.
void TestMainWindow::ShowAtClientSize(int width, int height) {
    FForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    // Resizing only after exposure, and then polling with QTRY_COMPARE, lets a window system that
    // applies sizes asynchronously settle before any geometry is read.
    FForm->resize(width, height);
    QTRY_COMPARE(FForm->size(), QSize(width, height));
}

// Each row gives an object name, the control's geometry in its parent's coordinates at the
// designed 621×576 client size, the expected caption and the tool tip. Controls inside Panel2 and
// Panel3 use coordinates relative to the panel, as ComboBox_ComTest at 44,5 shows.
void TestMainWindow::controlsAtDesignedSize_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint");

    QTest::newRow("Panel2") << "Panel2" << QRect(8, 8, 184, 85) << ""
                            << "";
    QTest::newRow("ComboBox_ComTest") << "ComboBox_ComTest" << QRect(44, 5, 94, 21) << "NONE"
                                      << "";
    QTest::newRow("AdvGlowButton_ComTestLineSetup")
        << "AdvGlowButton_ComTestLineSetup" << QRect(148, 4, 25, 23) << ""
        << "Port Settings (F4)";
    // Start-up places the label 84 pixels left of the Port Settings button.
    QTest::newRow("Label_PortSettings") << "Label_PortSettings" << QRect(64, 39, 48, 13) << "57600"
                                        << "";
    QTest::newRow("CheckBox_DSR") << "CheckBox_DSR" << QRect(10, 64, 42, 17) << "DSR"
                                  << "";
    QTest::newRow("CheckBox_RTS") << "CheckBox_RTS" << QRect(136, 64, 42, 17) << "RTS"
                                  << "";
    QTest::newRow("Panel3") << "Panel3" << QRect(197, 8, 284, 85) << ""
                            << "";
    QTest::newRow("ComboBox_Device")
        << "ComboBox_Device" << QRect(60, 5, 174, 21) << "Reference Standard"
        << "";
    QTest::newRow("AdvGlowButton_CheckDevice")
        << "AdvGlowButton_CheckDevice" << QRect(245, 4, 29, 27) << ""
        << "Device Info Reload (F5)";
    QTest::newRow("Image_AutodetectPicture")
        << "Image_AutodetectPicture" << QRect(249, 7, 21, 21) << ""
        << "";
    QTest::newRow("AdvGlowButton_BackupConfig")
        << "AdvGlowButton_BackupConfig" << QRect(245, 33, 29, 27) << ""
        << "Backup Config";
    // The logo, Browse and Start all end at x 613 (490 + 123, 588 + 25, 526 + 87), which is 8
    // pixels inside the 621-pixel client width; anchorsFollowTheWindow relies on this shared right
    // margin.
    QTest::newRow("Image_Logo_1") << "Image_Logo_1" << QRect(490, 8, 123, 72) << ""
                                  << "";
    QTest::newRow("Edit_FileName") << "Edit_FileName" << QRect(86, 100, 492, 21) << ""
                                   << "";
    QTest::newRow("AdvGlowButton_LoadFile")
        << "AdvGlowButton_LoadFile" << QRect(588, 99, 25, 23) << ""
        << "Browse File (F6)";
    QTest::newRow("ProgressBar1") << "ProgressBar1" << QRect(6, 127, 607, 20) << ""
                                  << "";
    QTest::newRow("AdvGlowButton_Collapsed0")
        << "AdvGlowButton_Collapsed0" << QRect(8, 153, 25, 23) << ""
        << "Show Details (F7)";
    QTest::newRow("AdvGlowButton_Start")
        << "AdvGlowButton_Start" << QRect(526, 153, 87, 23) << "Start"
        << "Start Upload (F9)";
    QTest::newRow("RichEdit_InfoRS232") << "RichEdit_InfoRS232" << QRect(6, 185, 607, 363) << ""
                                        << "";
    // The status bar spans the whole client area at the bottom: 557 + 19 = 576 and width 621.
    QTest::newRow("StatusBar1") << "StatusBar1" << QRect(0, 557, 621, 19) << ""
                                << "";
}

// findChild searches all descendants by object name, so the names in the table must be unique in
// the form. A button's caption is always compared, so an empty expected text asserts that it has
// no caption. Other widgets are compared only when a text is given, reading currentText for combo
// boxes and the text property otherwise.
void TestMainWindow::controlsAtDesignedSize() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(QString, hint);

    ShowAtClientSize(621, 576);
    auto* control = FForm->findChild<QWidget*>(name);
    QVERIFY2(control != nullptr, qPrintable(name));
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(control->toolTip(), hint);
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        QCOMPARE(button->text(), text);
    else if (!text.isEmpty())
        QCOMPARE(control->property(qobject_cast<QComboBox*>(control) ? "currentText" : "text")
                     .toString(),
                 text);
}

// Checks the state construction leaves behind, before the window is ever shown.
void TestMainWindow::startState() {
    const auto& ui = *FForm->ui;
    QCOMPARE(FForm->windowTitle(), QString("Quorlink"));
    QVERIFY(!ShortVersionText().empty());
    QCOMPARE(ui.StatusBar1->PanelText(TPanelStatusBar::VersionPanel),
             QString::fromStdString(ShortVersionText()));
    for (QLabel* caption : {ui.Label_Port, ui.Label_Device, ui.Label_FileName})
        QCOMPARE(caption->palette().color(QPalette::WindowText), QColor(0, 96, 149));
    // All four line-signal boxes start hidden, but only DSR and CTS are also required to be
    // disabled.
    for (QCheckBox* signal : {ui.CheckBox_DSR, ui.CheckBox_DTR, ui.CheckBox_CTS, ui.CheckBox_RTS})
        QVERIFY(signal->isHidden());
    QVERIFY(!ui.CheckBox_DSR->isEnabled());
    QVERIFY(!ui.CheckBox_CTS->isEnabled());
    QVERIFY(!ui.AdvGlowButton_Start->isEnabled());
    QVERIFY(ui.AdvGlowButton_BackupConfig->isHidden());
    QVERIFY(!ui.AdvGlowButton_BackupConfig->isEnabled());
    QVERIFY(ui.AdvGlowButton_Collapsed0->isHidden());
    QVERIFY(ui.Label_Status->isHidden());
    QVERIFY(!ui.Image_AutodetectPicture->pixmap().isNull());
    QCOMPARE(FForm->AutodetectFrame, 1);
    QCOMPARE(ui.AdvGlowButton_Collapsed0->ImageIndex(), 0);
    QCOMPARE(TImageList(QStringLiteral("autodetect")).Count(), 8);
    QCOMPARE(ui.ComboBox_Device->count(), 2);
    QCOMPARE(ui.ComboBox_Device->itemText(1), QString("Signal Generator"));
    QVERIFY(ui.Showsignals1->isCheckable());
    // The port panel's pop-up menu, as a right-click shows it.
    FForm->Panel2ContextPopup(QPoint());
    // The popup must still be open when Panel2ContextPopup returns, so it has to be shown without
    // a blocking loop; otherwise there would be no active popup to inspect here.
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(popup);
    // The comparison is ordered: Settings first, then Show signals, and no other actions.
    QCOMPARE(popup->actions(), (QList<QAction*>{ui.Settings1, ui.Showsignals1}));
    popup->close();
    // Only the line-signal timers run from the start.
    for (QTimer* timer : FForm->findChildren<QTimer*>(QRegularExpression("^Timer_")))
        QCOMPARE(timer->isActive(), timer == &FForm->Timer_DSR || timer == &FForm->Timer_CTS);
}

// The window is 721×626 here. Right-anchored controls move by 100 (the logo goes from 490 to 590),
// stretching ones widen by 100 (the file name goes from 492 to 592), the log also grows by 50 in
// height (363 to 413), and the left-anchored groups keep the designed geometry.
void TestMainWindow::anchorsFollowTheWindow_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");

    // 100 pixels wider and 50 higher than designed.
    QTest::newRow("logo keeps its right margin") << "Image_Logo_1" << QRect(590, 8, 123, 72);
    QTest::newRow("browse keeps its right margin")
        << "AdvGlowButton_LoadFile" << QRect(688, 99, 25, 23);
    QTest::newRow("start keeps its right margin")
        << "AdvGlowButton_Start" << QRect(626, 153, 87, 23);
    QTest::newRow("file name stretches") << "Edit_FileName" << QRect(86, 100, 592, 21);
    QTest::newRow("progress stretches") << "ProgressBar1" << QRect(6, 127, 707, 20);
    QTest::newRow("log stretches both ways") << "RichEdit_InfoRS232" << QRect(6, 185, 707, 413);
    QTest::newRow("port group stays") << "Panel2" << QRect(8, 8, 184, 85);
    QTest::newRow("device group stays") << "Panel3" << QRect(197, 8, 284, 85);
    QTest::newRow("details button stays") << "AdvGlowButton_Collapsed0" << QRect(8, 153, 25, 23);
}

void TestMainWindow::anchorsFollowTheWindow() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);

    ShowAtClientSize(721, 626);
    auto* control = FForm->findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    QCOMPARE(control->geometry(), geometry);
}

void TestMainWindow::logoOnlyInAWideWindow() {
    // Client width + 8 is the window width of the layout; 625 is the limit.
    ShowAtClientSize(617, 400);
    QCOMPARE(FForm->WindowWidth(), 625);
    QVERIFY(FForm->ui->Image_Logo_1->isHidden());
    // 618 + 8 = 626 passes the limit, so one pixel more shows the logo; going back down to 560 and
    // up to 800 checks that it hides and shows again on each resize, not only once.
    ShowAtClientSize(618, 400);
    QVERIFY(!FForm->ui->Image_Logo_1->isHidden());
    ShowAtClientSize(560, 400);
    QVERIFY(FForm->ui->Image_Logo_1->isHidden());
    ShowAtClientSize(800, 400);
    QVERIFY(!FForm->ui->Image_Logo_1->isHidden());
}

// The version panel is 100 wide and the port panel 125; the message panel takes the client width
// minus 260, so 621 - 260 = 361 here.
void TestMainWindow::statusBarPanels() {
    TPanelStatusBar& bar = *FForm->ui->StatusBar1;
    ShowAtClientSize(621, 576);
    QCOMPARE(bar.PanelWidth(TPanelStatusBar::VersionPanel), 100);
    QCOMPARE(bar.PanelWidth(TPanelStatusBar::MessagePanel), 621 - 260);
    QCOMPARE(bar.PanelWidth(TPanelStatusBar::PortPanel), 125);
    QCOMPARE(bar.PanelImage(TPanelStatusBar::VersionPanel), 18);
    // Start-up without a port clears the message and port panels.
    QCOMPARE(bar.PanelImage(TPanelStatusBar::MessagePanel), -1);
    QCOMPARE(bar.PanelImage(TPanelStatusBar::PortPanel), -1);

    // At 900 the message panel grows to 640, and the port panel starts right after it at 100 + 640
    // = 740 while keeping its width of 125.
    ShowAtClientSize(900, 576);
    QCOMPARE(bar.PanelWidth(TPanelStatusBar::MessagePanel), 900 - 260);
    QCOMPARE(bar.PanelGeometry(TPanelStatusBar::PortPanel).left(), 100 + 640);
    QCOMPARE(bar.PanelGeometry(TPanelStatusBar::PortPanel).width(), 125);
}

void TestMainWindow::detailsOnAndOff() {
    auto& ui = *FForm->ui;
    ShowAtClientSize(621, 300);
    // A message with an image is set first, so that the clearing checked below can be observed.
    ui.StatusBar1->SetPanel(TPanelStatusBar::MessagePanel, "a message", 22);

    // Showing the details switches the button image to 1 and sets a window height of 610, although
    // the window was 300 high, and it clears both the text and the image of the message panel.
    FForm->AdvGlowButton_Collapsed0Click();
    QCOMPARE(ui.AdvGlowButton_Collapsed0->ImageIndex(), 1);
    QCOMPARE(FForm->WindowHeight(), 610);
    QCOMPARE(ui.StatusBar1->PanelText(TPanelStatusBar::MessagePanel), QString());
    QCOMPARE(ui.StatusBar1->PanelImage(TPanelStatusBar::MessagePanel), -1);

    FForm->AdvGlowButton_Collapsed0Click();
    QCOMPARE(ui.AdvGlowButton_Collapsed0->ImageIndex(), 0);
    // 230 is asked for; the window's minimum height of 240 wins.
    QCOMPARE(FForm->WindowHeight(), 240);
}

// disabled and hidden name a control to disable or hide before the key is sent; clicked names the
// one control expected to report a click, and an empty value means no click at all.
void TestMainWindow::shortcuts_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("disabled");
    QTest::addColumn<QString>("hidden");
    QTest::addColumn<QString>("clicked");

    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const QString start = "AdvGlowButton_Start";
    QTest::newRow("F4") << int(Qt::Key_F4) << none << ""
                        << ""
                        << "AdvGlowButton_ComTestLineSetup";
    QTest::newRow("F5 reload") << int(Qt::Key_F5) << none << ""
                               << ""
                               << "AdvGlowButton_CheckDevice";
    // With the reload button hidden, F5 is expected to click the animation picture instead.
    QTest::newRow("F5 while the animation runs") << int(Qt::Key_F5) << none << ""
                                                 << "AdvGlowButton_CheckDevice"
                                                 << "Image_AutodetectPicture";
    QTest::newRow("F6") << int(Qt::Key_F6) << none << ""
                        << ""
                        << "AdvGlowButton_LoadFile";
    QTest::newRow("F6 with Browse disabled") << int(Qt::Key_F6) << none << "AdvGlowButton_LoadFile"
                                             << ""
                                             << "";
    // The details button is hidden after start-up, as startState shows, yet F7 still clicks it.
    QTest::newRow("F7 with the details button hidden") << int(Qt::Key_F7) << none << ""
                                                       << ""
                                                       << "AdvGlowButton_Collapsed0";
    QTest::newRow("F9") << int(Qt::Key_F9) << none << ""
                        << "" << start;
    QTest::newRow("F9 with Start disabled") << int(Qt::Key_F9) << none << start << ""
                                            << "";
    // F4, F6 and F9 with Ctrl, Shift or Alt fire nothing, so the shortcuts match only the bare
    // key.
    QTest::newRow("Ctrl+F9") << int(Qt::Key_F9) << Qt::KeyboardModifiers(Qt::ControlModifier) << ""
                             << ""
                             << "";
    QTest::newRow("Shift+F4") << int(Qt::Key_F4) << Qt::KeyboardModifiers(Qt::ShiftModifier) << ""
                              << ""
                              << "";
    QTest::newRow("Alt+F6") << int(Qt::Key_F6) << Qt::KeyboardModifiers(Qt::AltModifier) << ""
                            << ""
                            << "";
    QTest::newRow("F8 is no shortcut") << int(Qt::Key_F8) << none << ""
                                       << ""
                                       << "";
}

void TestMainWindow::shortcuts() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, disabled);
    QFETCH(QString, hidden);
    QFETCH(QString, clicked);

    auto& ui = *FForm->ui;
    ShowAtClientSize(621, 576);
    // Start and Browse start out disabled, so both are enabled first; the disabled column then
    // turns one of them off again.
    ui.AdvGlowButton_Start->setEnabled(true);
    ui.AdvGlowButton_LoadFile->setEnabled(true);
    if (!disabled.isEmpty())
        FForm->findChild<QWidget*>(disabled)->setEnabled(false);
    // As with a port chosen: the device panel shows (without a port it is hidden, and F5 does
    // nothing).
    ui.Panel3->show();
    if (!hidden.isEmpty())
        FForm->findChild<QWidget*>(hidden)->hide();
    // While the animation runs, its picture stands in for the hidden reload button.
    if (hidden == QLatin1String("AdvGlowButton_CheckDevice"))
        ui.Image_AutodetectPicture->show();

    // Collects the object names of every control that reports a click. Comparing the whole list
    // with a single item proves that the key clicked exactly one control, not merely that the
    // expected one fired.
    QStringList fired;
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(ui.AdvGlowButton_ComTestLineSetup),
          static_cast<QAbstractButton*>(ui.AdvGlowButton_CheckDevice),
          static_cast<QAbstractButton*>(ui.AdvGlowButton_LoadFile),
          static_cast<QAbstractButton*>(ui.AdvGlowButton_Collapsed0),
          static_cast<QAbstractButton*>(ui.AdvGlowButton_Start)})
        connect(button, &QAbstractButton::clicked, this,
                [&fired, button] { fired << button->objectName(); });
    connect(ui.Image_AutodetectPicture, &TPictureLabel::clicked, this,
            [&fired] { fired << "Image_AutodetectPicture"; });

    // F4 opens the modal port settings dialog: cancel it.
    QTimer::singleShot(0, this, [] {
        // The zero-delay timer runs inside the modal dialog's own event loop, so a dialog opened
        // by F4 is closed and keyClick returns. When no modal widget is active, it does nothing.
        if (QWidget* dialog = QApplication::activeModalWidget())
            dialog->close();
    });
    // Sent to the focused port list: the window sees the key first.
    ui.ComboBox_ComTest->setFocus();
    // The key goes to the port list; a click recorded above can only come from the window's own
    // shortcut handling, because the combo box has no handler for these keys.
    QTest::keyClick(ui.ComboBox_ComTest, Qt::Key(key), modifiers);
    QCOMPARE(fired, clicked.isEmpty() ? QStringList() : QStringList{clicked});
}

// Showing the window must leave the keyboard focus on the port list, with no further step needed.
void TestMainWindow::focusGoesToThePortList() {
    ShowAtClientSize(621, 576);
    QCOMPARE(FForm->focusWidget(), FForm->ui->ComboBox_ComTest);
}

void TestMainWindow::captionsFitWithEitherFont_data() {
    QTest::addColumn<QString>("family");

    // The narrow face the window picks when the layout's own fonts are missing, and the face
    // that stands in when the narrow one is missing too.
    QTest::newRow("condensed") << "DejaVu Sans Condensed";
    QTest::newRow("regular") << "DejaVu Sans";
}

void TestMainWindow::captionsFitWithEitherFont() {
    QFETCH(QString, family);
    QVERIFY(QFontDatabase::hasFamily(family));
    // The widest text the port settings label shows, bold as it is then.
    FForm->ui->Label_PortSettings->setText(QStringLiteral("115200"));
    QFont bold = FForm->ui->Label_PortSettings->font();
    bold.setBold(true);
    FForm->ui->Label_PortSettings->setFont(bold);

    QStringList clipped;
    // Records every control whose text needs more pixels than it has, so that all clipped captions
    // appear together in one failure message.
    const auto check = [&](QWidget* control, const QString& text, int needed, int available) {
        if (needed > available)
            clipped.append(QStringLiteral("%1 \"%2\" needs %3 px, has %4")
                               .arg(control->objectName(), text)
                               .arg(needed)
                               .arg(available));
    };
    // Each descendant keeps its own size and weight and only changes family, so the port settings
    // label made bold above is measured in bold.
    for (QWidget* control : FForm->findChildren<QWidget*>()) {
        QFont font = control->font();
        font.setFamily(family);
        control->setFont(font);
        const QFontMetrics metrics(font);
        // Labels that wrap, that hold rich text or that are empty are skipped, because a
        // single-line width says nothing about them. The space available is the contents width
        // minus the margin on both sides.
        if (auto* label = qobject_cast<QLabel*>(control)) {
            if (!label->text().isEmpty() && !label->wordWrap() &&
                label->textFormat() != Qt::RichText)
                check(label, label->text(), metrics.horizontalAdvance(label->text()),
                      label->contentsRect().width() - 2 * label->margin());
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            // For buttons, the size hint includes the icon and the style's padding, so it is
            // compared with the button's actual width.
            if (!button->text().isEmpty())
                check(button, button->text(), button->sizeHint().width(), button->width());
        }
    }
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join("; ")));
}

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
