/*
 * Builds and runs the dialog in which a class gets its name, box colour and text colour.
 * PrepareNewClass fills the controls before a show; the two colour buttons share one colour dialog
 * and write the choice into their panel. The panels themselves hold the chosen colours, so the
 * caller reads the result from the controls. OK closes the dialog only after the name has passed
 * its checks.
 */
#include "dialogs/ClassFrm.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "dialogs/DialogControls.h"
#include "nslib/gui/nsLib.h"
#include "settings/MorvaneDef.h"
#include "settings/NewClass.h"

using namespace DialogControls;

TColorPanel::TColorPanel(const QString& name, QColor color) {
    setObjectName(name);
    setFrameShape(QFrame::Box);
    setFixedSize(64, 24);
    // Without this Qt would not fill the panel with the palette's Window colour, and setColor
    // would have no visible effect.
    setAutoFillBackground(true);
    setColor(color);
}

// Keeps the colour beside the palette, so color() returns exactly what was set, whatever the
// palette does.
void TColorPanel::setColor(QColor color) {
    current = color;
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
}

TClassForm::TClassForm(QWidget* parent) : TSettingDialog(parent) {
    setObjectName(QStringLiteral("ClassForm"));
    setWindowTitle(QStringLiteral("Class setting"));

    ClassNameEdit = edit(QStringLiteral("ClassNameEdit"), 32, false);
    ColorPanel = new TColorPanel(QStringLiteral("ColorPanel"), Qt::white);
    ColorButton = button(QStringLiteral("ColorButton"), QStringLiteral("Color setting"));
    StringColorPanel = new TColorPanel(QStringLiteral("StringColorPanel"), Qt::white);
    StringColorButton = button(QStringLiteral("StringColorButton"), QStringLiteral("Color setting"));
    // One dialog serves both colour buttons; chooseColor loads the panel's colour into it before
    // each use.
    ColorDialog = new QColorDialog(this);
    ColorDialog->setObjectName(QStringLiteral("ColorDialog"));
    // Qt's own dialog is used on each desktop, so its look and behaviour do not depend on the
    // platform's colour chooser.
    ColorDialog->setOption(QColorDialog::DontUseNativeDialog, true);
    OKButton = button(QStringLiteral("OKButton"), QStringLiteral("OK"));
    // Enter in the name field presses OK, because button() takes the automatic default away from
    // the other buttons.
    OKButton->setDefault(true);
    CancelButton = button(QStringLiteral("CancelButton"), QStringLiteral("Cancel"));

    connect(ColorButton, &QPushButton::clicked, this, &TClassForm::ColorButtonClick);
    connect(StringColorButton, &QPushButton::clicked, this, &TClassForm::StringColorButtonClick);
    connect(OKButton, &QPushButton::clicked, this, &TClassForm::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* top = new QVBoxLayout;
    top->addWidget(labelled(QStringLiteral("Class name"), ClassNameEdit));
    auto* colorRow = new QHBoxLayout;
    colorRow->addWidget(labelled(QStringLiteral("Bgcolor"), ColorPanel, ColorButton));
    top->addLayout(colorRow);
    top->addWidget(labelled(QStringLiteral("Color"), StringColorPanel, StringColorButton));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    top->addLayout(buttons);
    setFixedLayout(top);
    ClassNameEdit->setMinimumWidth(220);
}

// The count serves as the number of the new class, counted from zero: with 3 classes present, the
// new one gets the colours of number 3. The name passed is empty because only the colours are used
// here.
void TClassForm::PrepareNewClass(std::size_t classCount) {
    // The colours the command line gives a class of that number.
    const MRVN::typClassSetting colours =
        MRVN::NewClassSetting(std::string(), static_cast<int>(classCount));
    ClassNameEdit->clear();
    // The three entries are taken as red, green and blue, in that order.
    ColorPanel->setColor(QColor(colours.color[0], colours.color[1], colours.color[2]));
    StringColorPanel->setColor(
        QColor(colours.stringColor[0], colours.stringColor[1], colours.stringColor[2]));
}

void TClassForm::FormShow() { restorePosition(MRVN::setClassSettingFormPosition); }

void TClassForm::FormClose() { savePosition(MRVN::saveClassSettingFormPosition); }

// The colour dialog is modal and opens on the panel's present colour; cancelling it leaves the
// panel as it was.
void TClassForm::chooseColor(TColorPanel* panel) {
    ColorDialog->setCurrentColor(panel->color());
    if (ColorDialog->exec() == QDialog::Accepted) panel->setColor(ColorDialog->selectedColor());
}

void TClassForm::ColorButtonClick() { chooseColor(ColorPanel); }

void TClassForm::StringColorButtonClick() { chooseColor(StringColorPanel); }

// The checks run in order and the first one that fails ends the handler, so accept is reached only
// by a name that passes all three. Outer spaces are trimmed first, so a name of spaces alone
// counts as empty.
void TClassForm::OKButtonClick() {
    const QString name = ClassNameEdit->text().trimmed();
    if (name.isEmpty()) return refuse(ClassNameEdit, QStringLiteral("Class name has not been input."));
    // The class name is also the name of the class's folder in the data set.
    if (const QString problem = storeNameProblem(name); !problem.isEmpty())
        return refuse(ClassNameEdit, problem);
    // The detection log names the class in one of its comma separated fields.
    if (name.contains(QLatin1Char(',')))
        return refuse(ClassNameEdit,
                      QStringLiteral("The name [%1] cannot name a class: the detection log "
                                     "separates its fields with commas.")
                          .arg(name));
    accept();
}
