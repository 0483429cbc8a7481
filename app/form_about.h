#pragma once
// The About box: the program's name, version and copyright from its version record, and the
// maker's web address, which it opens.

#include <QDialog>
#include <QString>

#include <memory>
#include <string>

namespace Ui {
class TForm_About;
}

class TForm_About : public QDialog {
    Q_OBJECT
public:
    // exePath: the file whose version record is shown; the running program when empty.
    TForm_About(QWidget* parent, const QString& title, const QString& webAddress,
                std::string exePath = {});
    ~TForm_About() override;

    std::unique_ptr<Ui::TForm_About> ui;

public slots:
    // Opens the web address, then closes the box; for a click and a double-click.
    void Label_LinkClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormShow();
    // Escape without Shift, Alt or Ctrl closes the box; true when it did.
    bool FormShortCut(int key, Qt::KeyboardModifiers modifiers);

    QString FTitle;
    QString FWebAddress;
    std::string FExePath;
};

// The address the link opens when the settings name none.
inline constexpr char kDefaultMakerWebAddress[] = "https://www.marlovex.com";

// The address to open for a configured one: only web addresses are opened, so that a settings
// file cannot make the link start a local program; anything else gives the default.
QString MakerWebAddress(const QString& configured);
