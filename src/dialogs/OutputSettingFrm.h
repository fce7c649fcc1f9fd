#pragma once

#include "dialogs/TSettingDialog.h"
#include "settings/OutputLimits.h"
#include "settings/SettingsRecords.h"

class QButtonGroup;
class QCheckBox;
class QFileDialog;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QComboBox;
class QSpinBox;

// "OutputSetting": what a run writes (nothing, an image sequence or a movie),
// the detection log and the bound of the drawing queue. The movie choice is
// shown disabled; a stored movie setting is still shown and kept. Nothing is
// validated: values take effect when a run uses them. GUI thread only.
class TOutputSettingForm : public TSettingDialog {
    Q_OBJECT
public:
    explicit TOutputSettingForm(QWidget* parent = nullptr);

protected:
    void FormShow() override;
    void FormClose() override;

private:
    void OkButtonClick();
    void DirBtnClick();
    void MovieFileSelectBtnClick();
    void LogFileSelectBtnClick();

    MRVN::typOutputSetting setting;
    MRVN::typOutputLimits limits;

    QRadioButton* NoneRadioButton;
    QRadioButton* ImagesRadioButton;
    QLineEdit* DirEdit;
    QPushButton* DirBtn;
    QLineEdit* FileNameEdit;
    QRadioButton* MovieFileRadioButton;
    QLineEdit* MovieFileEdit;
    QPushButton* MovieFileSelectBtn;
    QSpinBox* FpsNumberBox;
    QButtonGroup* typeGroup;
    QCheckBox* LogCheckBox;
    QLineEdit* LogFileEdit;
    QPushButton* LogFileSelectBtn;
    QSpinBox* MaxMatNumberBox;
    // The picture in the window: whether objects named Unknown are drawn.
    QComboBox* UnknownLabelsComboBox;
    QSpinBox* LogLimitBox;      // megabytes a log file may reach; 0: no limit
    QSpinBox* LogKeptBox;       // older log files kept
    QCheckBox* LearnOnceCheckBox;
    QPushButton* OkButton;
    QPushButton* CancelButton;
    QFileDialog* MovieSaveDialog;
    QFileDialog* LogSaveDialog;
};
