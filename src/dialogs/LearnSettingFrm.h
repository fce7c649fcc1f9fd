#pragma once

#include "dialogs/TSettingDialog.h"
#include "settings/SettingsRecords.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class TImportTruthForm;
class TLearnDataSetsForm;
class TNewLearnDataSetForm;

// "Learn Setting": where learning images are exported, which data set the next
// run uses, and the management of the data sets (add, edit, delete). It acts only
// through the store: Save stores the first group and stays open; the management
// buttons store through the dialogs they open or the delete function. Owns the
// data set editor and the new data set dialog. GUI thread only.
class TLearnSettingForm : public TSettingDialog {
    Q_OBJECT
public:
    explicit TLearnSettingForm(QWidget* parent = nullptr);

    bool dispInit();
    bool setLearnDataSetComboBox();

    TLearnDataSetsForm* learnDataSetsForm() const { return LearnDataSetsForm; }
    TNewLearnDataSetForm* newLearnDataSetForm() const { return NewLearnDataSetForm; }
    TImportTruthForm* importTruthForm() const { return ImportTruthForm; }

    QLineEdit* SaveLearnDirEdit;
    QPushButton* SaveDirBtn;
    QLineEdit* FileNameEdit;
    QCheckBox* isRebuildLeanDataCheckBox;
    QComboBox* UseDataSetNamesComboBox;
    // How the data set in use names objects (classic or refined); saved with it.
    QComboBox* RecognitionModeComboBox;
    QPushButton* ApplyBtn;
    QComboBox* DataSetNamesComboBox;
    QPushButton* DataSetEditBtn;
    // Names the examples that disagree with the rest of their class.
    QPushButton* CheckExamplesBtn;
    QPushButton* AddDataSetBitBtn;
    QPushButton* DeleteDataSetBitBtn;
    // Teaches a data set from pictures that a labelling tool described.
    QPushButton* ImportBtn;
    QPushButton* CancelButton;

protected:
    void FormShow() override;
    void FormClose() override;

private:
    void SaveDirBtnClick();
    void showRecognitionMode();
    void ApplyBtnClick();
    void DataSetEditBtnClick();
    void CheckExamplesBtnClick();
    void AddDataSetBitBtnClick();
    void DeleteDataSetBitBtnClick();
    void ImportBtnClick();

    MRVN::typLearnSetting setting;
    TLearnDataSetsForm* LearnDataSetsForm;
    TNewLearnDataSetForm* NewLearnDataSetForm;
    TImportTruthForm* ImportTruthForm;
};
