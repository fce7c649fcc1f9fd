#pragma once

#include <set>
#include <string>

#include "dialogs/TSettingDialog.h"

class QLineEdit;
class QPushButton;

// "Add learning dataset": creates a data set from a name and a directory, with
// one class "Unknown", and saves it. Refuses a name that already names a data set
// (it would replace that data set) and names that are no valid section or folder
// names. The caller hands it the existing names before each show. GUI thread only.
class TNewLearnDataSetForm : public TSettingDialog {
    Q_OBJECT
public:
    explicit TNewLearnDataSetForm(QWidget* parent = nullptr);

    void setDataSetNames(std::set<std::string> names) { dataSetNames = std::move(names); }

    QLineEdit* dataSetNameEdit;
    QLineEdit* dataSetDirEdit;
    QPushButton* SaveDirBtn;
    QPushButton* OKButton;
    QPushButton* CancelButton;

protected:
    void FormShow() override;
    void FormClose() override;

private:
    void SaveDirBtnClick();
    void OKButtonClick();

    std::set<std::string> dataSetNames;
};
