/*
 * Shows the stored input setting and writes it back on OK. FormShow() loads the record into
 * setting and fills the controls from it; Button1Click() copies the controls into that same
 * record, so fields without a control go back as they were loaded, and the dialog is accepted once
 * the save has succeeded. Cancel saves no setting. The window position is restored and saved by
 * functions of its own, apart from the record.
 */
#include "dialogs/InputSettingFrm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "dialogs/DialogControls.h"
#include "settings/MorvaneDef.h"

using namespace DialogControls;

namespace {

// With the number 7 the example pattern names image0007.png.
const QString kFileNameHint =
    QStringLiteral("File Name is C/C++ printf format.  e.g. image%04d.png");

// Stacks the widgets from top to bottom in the order given. The box becomes their parent and has
// none itself until a layout takes it in.
QGroupBox* sourceBox(std::initializer_list<QWidget*> widgets) {
    auto* box = new QGroupBox;
    auto* layout = new QVBoxLayout(box);
    for (QWidget* w : widgets) layout->addWidget(w);
    return box;
}

// The capture sources offered, the stored one chosen. The null source serves tests
// only: it is listed while the store holds it, so that OK keeps it.
void showCaptureSources(QComboBox* combo, MRVN::CaptureSource stored) {
    using MRVN::CaptureSource;
    // The list is built anew at each call; without clear() the entries would pile up, and a Null
    // entry from an earlier show would stay after the store had changed.
    combo->clear();
    combo->addItem(QStringLiteral("Automatic (portal on Wayland, else X11)"),
                   static_cast<int>(CaptureSource::Auto));
    combo->addItem(QStringLiteral("X11"), static_cast<int>(CaptureSource::X11));
    combo->addItem(QStringLiteral("Desktop portal (PipeWire)"),
                   static_cast<int>(CaptureSource::Portal));
    if (stored == CaptureSource::Null)
        combo->addItem(QStringLiteral("Null (tests only)"), static_cast<int>(CaptureSource::Null));
    // The stored value is looked up by item data, not by position, since the list may or may not
    // hold the Null entry. For a value that is not listed findData() gives -1, and the box shows
    // no choice.
    combo->setCurrentIndex(combo->findData(static_cast<int>(stored)));
}

}  // namespace

TInputSettingForm::TInputSettingForm(QWidget* parent) : TSettingDialog(parent) {
    setObjectName(QStringLiteral("InputSettingForm"));
    setWindowTitle(QStringLiteral("InputSetting"));

    ImagesRadioButton = radio(QStringLiteral("ImagesRadioButton"), QStringLiteral("Images"));
    DirEdit = edit(QStringLiteral("DirEdit"));
    DirBtn = button(QStringLiteral("DirBtn"), QStringLiteral("Directory"));
    FileNameEdit = edit(QStringLiteral("FileNameEdit"));
    FileNameEdit->setToolTip(kFileNameHint);
    ImagesCheckBtn = button(QStringLiteral("ImagesCheckBtn"), QStringLiteral("Check"));

    MovieFileRadioButton = radio(QStringLiteral("MovieFileRadioButton"), QStringLiteral("Movie"));
    MovieFileEdit = edit(QStringLiteral("MovieFileEdit"));
    MovieFileSelectBtn = button(QStringLiteral("MovieFileSelectBtn"), QStringLiteral("Movie File"));
    FpsNumberBox = integerBox(QStringLiteral("FpsNumberBox"), 1, 99);
    FpsNumberBox->setValue(1);
    MovieFileCheckBtn = button(QStringLiteral("MovieFileCheckBtn"), QStringLiteral("Check"));

    CameraRadioButton = radio(QStringLiteral("CameraRadioButton"), QStringLiteral("Camera"));
    DeviceNumberBox = integerBox(QStringLiteral("DeviceNumberBox"), 0, 19);
    DeviceCheckBtn = button(QStringLiteral("DeviceCheckBtn"), QStringLiteral("Check"));

    DesktopRadioButton = radio(QStringLiteral("DesktopRadioButton"), QStringLiteral("Desktop"));
    CaptureSourceComboBox = dropDownList(QStringLiteral("CaptureSourceComboBox"));
    CaptureSourceComboBox->setToolTip(
        QStringLiteral("Automatic uses the desktop portal when WAYLAND_DISPLAY is set, X11 "
                       "otherwise. The choice applies from the next run."));
    SkipUnchangedCheckBox =
        check(QStringLiteral("SkipUnchangedCheckBox"), QStringLiteral("Skip unchanged frames"));
    SkipUnchangedCheckBox->setToolTip(
        QStringLiteral("Take a frame only when the captured rectangle shows a new picture. "
                       "Off: a frame about every 5 ms, also from a still screen."));

    // The image, movie and camera inputs are not captured by this program; their
    // controls are shown for orientation and nothing enables them.
    for (QWidget* w : std::initializer_list<QWidget*>{
             ImagesRadioButton, DirEdit, DirBtn, FileNameEdit, ImagesCheckBtn,
             MovieFileRadioButton, MovieFileEdit, MovieFileSelectBtn, FpsNumberBox,
             MovieFileCheckBtn, CameraRadioButton, DeviceNumberBox, DeviceCheckBtn}) {
        // DesktopRadioButton is not in this list, which leaves it the one source that can be used.
        w->setEnabled(false);
        // Why they are grey; a control with a hint of its own (the name format)
        // keeps it.
        if (w->toolTip().isEmpty())
            w->setToolTip(QStringLiteral(
                "Not available: the picture always comes from the desktop rectangle you draw "
                "at Execute.\nFor movies and image files use the command line (morvane-cli)."));
    }

    // Qt makes radio buttons exclude one another by themselves when they share a parent. These
    // four sit in separate boxes, so the group is needed to join them.
    sourceGroup = new QButtonGroup(this);
    sourceGroup->setExclusive(true);
    sourceGroup->addButton(ImagesRadioButton);
    sourceGroup->addButton(MovieFileRadioButton);
    sourceGroup->addButton(CameraRadioButton);
    // The id 0 equals the inputType that Button1Click() stores.
    sourceGroup->addButton(DesktopRadioButton, 0);

    // These ranges also apply to what the store holds: a stored 0 is shown as 1 and a stored 5000
    // as 999, and OK then saves the number shown.
    MaxMatNumberBox = integerBox(QStringLiteral("MaxMatNumberBox"), 1, 999);
    MaxObjDetectNumberBox = integerBox(QStringLiteral("MaxObjDetectNumberBox"), 1, 999);
    MaxObjDetectThreadNumberBox = integerBox(QStringLiteral("MaxObjDetectThreadNumberBox"), 1, 999);

    Button1 = button(QStringLiteral("Button1"), QStringLiteral("OK"));
    Button1->setDefault(true);
    CancelButton = button(QStringLiteral("CancelButton"), QStringLiteral("Cancel"));
    connect(Button1, &QPushButton::clicked, this, &TInputSettingForm::Button1Click);
    // Cancel has nothing to undo in setting, because the next FormShow() loads it again.
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* top = new QVBoxLayout;
    top->addWidget(sourceBox({ImagesRadioButton,
                              labelled(QStringLiteral("Directory"), DirEdit, DirBtn),
                              labelled(QStringLiteral("File Name"), FileNameEdit, ImagesCheckBtn)}));
    top->addWidget(sourceBox(
        {MovieFileRadioButton,
         labelled(QStringLiteral("Movie File"), MovieFileEdit, MovieFileSelectBtn),
         labelled(QStringLiteral("FPS"), FpsNumberBox, MovieFileCheckBtn)}));
    top->addWidget(sourceBox(
        {CameraRadioButton,
         labelled(QStringLiteral("Device Number"), DeviceNumberBox, DeviceCheckBtn)}));
    top->addWidget(sourceBox({DesktopRadioButton,
                              labelled(QStringLiteral("Capture source"), CaptureSourceComboBox),
                              SkipUnchangedCheckBox}));
    top->addWidget(groupTitle(QStringLiteral("Input Buffering"), QStringLiteral("InputBufferingLabel")));
    top->addWidget(labelled(QStringLiteral("Maximum number of frames"), MaxMatNumberBox));
    top->addWidget(
        labelled(QStringLiteral("Maximum number of detection objects"), MaxObjDetectNumberBox));
    top->addWidget(groupTitle(QStringLiteral("Object Detection"), QStringLiteral("ObjectDetectionLabel")));
    top->addWidget(
        labelled(QStringLiteral("Max object detection threads"), MaxObjDetectThreadNumberBox));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(CancelButton);
    top->addLayout(buttons);
    setFixedLayout(top);
}

// The record is read from the store each time, not reused: Button1Click() changes setting before
// it saves, so after a failed save and a Cancel it may differ from what is stored.
void TInputSettingForm::FormShow() {
    MRVN::loadInputSetting(setting);
    // Checked whatever inputType was loaded, as the other sources cannot be chosen.
    DesktopRadioButton->setChecked(true);
    MaxMatNumberBox->setValue(setting.maxImage);
    MaxObjDetectNumberBox->setValue(setting.maxObjDetect);
    MaxObjDetectThreadNumberBox->setValue(setting.maxObjDetectThread);
    showCaptureSources(CaptureSourceComboBox, setting.captureSource);
    SkipUnchangedCheckBox->setChecked(setting.skipUnchangedFrames);
    restorePosition(MRVN::setInputSettingFormPosition);
}

void TInputSettingForm::Button1Click() {
    // Enter can press OK while a box still has the focus and holds text it has not taken over,
    // such as a number out of range. interpretText() settles that text first; otherwise value()
    // could return the earlier number.
    for (QSpinBox* box : {MaxMatNumberBox, MaxObjDetectNumberBox, MaxObjDetectThreadNumberBox})
        box->interpretText();
    setting.maxImage = MaxMatNumberBox->value();
    setting.maxObjDetect = MaxObjDetectNumberBox->value();
    setting.maxObjDetectThread = MaxObjDetectThreadNumberBox->value();
    // The item data is the enum value as an int, put there by showCaptureSources(); the cast turns
    // it back. Going by the item's position would tie the stored value to the order of the list.
    setting.captureSource =
        static_cast<MRVN::CaptureSource>(CaptureSourceComboBox->currentData().toInt());
    setting.skipUnchangedFrames = SkipUnchangedCheckBox->isChecked();
    // Overwrites whatever source was loaded, so a record that held another input type becomes a
    // desktop one on OK.
    setting.inputType = 0;
    // lastSelection goes back as it was loaded when the dialog was shown.
    if (!guardedSave([this] { return MRVN::saveInputSetting(setting); })) return;
    // Reached when guardedSave() has returned true; after a failed save the dialog stays open with
    // the entries still in place.
    accept();
}

void TInputSettingForm::FormClose() { savePosition(MRVN::saveInputSettingFormPosition); }
