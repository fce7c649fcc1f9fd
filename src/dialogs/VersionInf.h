#pragma once

#include <QDialog>
#include <QIcon>
#include <QPixmap>

class QKeyEvent;
class QLabel;
class QPushButton;
class QShowEvent;

// The program's icon, drawn in code (window icons and the about box).
QIcon MorvaneAppIcon();
// The maker's logo shown in the about box.
QPixmap ArdwynLogoPixmap();

// The modal about box of Help > About. Created once at start-up and reused; every
// show reads the version text anew. GUI thread only.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // Shows the box modally, centred on its parent; returns the dialog result.
    int ShowModal();

    // Opens the clicked link label's own visible text with the desktop's "open".
    void URLLabelClick(QLabel* label);

protected:
    void FormCreate();
    void FormShow();
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* TitleLabel;
    QLabel* Label1;
    QLabel* VersionLabel;
    QLabel* Image2;
    QLabel* Image1;
    QLabel* Label7;
    QLabel* Label9;
    QLabel* URLLabel;
    QLabel* Label10;
    QLabel* Label11;
    QWidget* Shape1;
    QPushButton* OKButton;
};

extern TAboutBox* AboutBox;
