#pragma once

#include "dialogs/TSettingDialog.h"
#include "settings/SettingsRecords.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

// "InputSetting": the input source, how the desktop is captured, and the buffer
// and thread limits of a run.
// Only the desktop can be chosen; the image, movie and camera controls are shown
// disabled. A run reads the setting from the store when it starts, so the result
// of the dialog needs no handling by its caller. GUI thread only.
class TInputSettingForm : public TSettingDialog {
    Q_OBJECT
public:
    explicit TInputSettingForm(QWidget* parent = nullptr);

protected:
    void FormShow() override;
    void FormClose() override;

private:
    void Button1Click();

    MRVN::typInputSetting setting;

    QRadioButton* ImagesRadioButton;
    QLineEdit* DirEdit;
    QPushButton* DirBtn;
    QLineEdit* FileNameEdit;
    QPushButton* ImagesCheckBtn;
    QRadioButton* MovieFileRadioButton;
    QLineEdit* MovieFileEdit;
    QPushButton* MovieFileSelectBtn;
    QPushButton* MovieFileCheckBtn;
    QSpinBox* FpsNumberBox;
    QRadioButton* CameraRadioButton;
    QSpinBox* DeviceNumberBox;
    QPushButton* DeviceCheckBtn;
    QRadioButton* DesktopRadioButton;
    QComboBox* CaptureSourceComboBox;
    QCheckBox* SkipUnchangedCheckBox;
    QButtonGroup* sourceGroup;
    QSpinBox* MaxMatNumberBox;
    QSpinBox* MaxObjDetectNumberBox;
    QSpinBox* MaxObjDetectThreadNumberBox;
    QPushButton* Button1;
    QPushButton* CancelButton;
};
