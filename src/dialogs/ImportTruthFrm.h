#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPushButton;

// "Import labelled pictures": teaches a data set (made when the name is new) from
// pictures that a labelling tool described in YOLO, COCO or Pascal VOC, with a
// progress window that can stop the run, and shows what was filed and what was not.
// The import itself is formats::importTruth. GUI thread only; modal, so that no run
// of the program uses the learned data meanwhile.
class TImportTruthForm : public QDialog {
    Q_OBJECT
public:
    explicit TImportTruthForm(QWidget* parent = nullptr);

    // The data sets to offer and the one proposed; clears the summary.
    void prepare(const QStringList& dataSets, const QString& proposed);

    QComboBox* DataSetComboBox;  // editable: a new name makes a new data set
    QLineEdit* TruthEdit;
    QPushButton* TruthFileBtn;    // a COCO file
    QPushButton* TruthFolderBtn;  // a YOLO or VOC folder
    QLineEdit* InputsEdit;        // pictures, folders or movies, separated by ";"
    QPushButton* InputsBtn;
    QLineEdit* FolderEdit;  // the folder of a new data set
    QPushButton* FolderBtn;
    QPushButton* ImportBtn;
    QPushButton* CloseBtn;

    // What the last import filed and left out, as shown; empty before one ran.
    QString summary() const { return lastSummary; }
    bool imported() const { return !lastSummary.isEmpty(); }

private:
    void TruthFileBtnClick();
    void TruthFolderBtnClick();
    void InputsBtnClick();
    void FolderBtnClick();
    void ImportBtnClick();

    QString lastSummary;
};
