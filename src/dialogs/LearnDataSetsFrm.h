#pragma once

#include <QPointer>
#include <QStyledItemDelegate>
#include <string>

#include "dialogs/TSettingDialog.h"
#include "settings/SettingsRecords.h"

class QAbstractButton;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class TClassForm;

// Draws a class row: blue when selected, white otherwise; the ID and the name as
// text, the two colour columns as cells filled with their colours.
class TClassRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// "Edit learning data sets": edits one data set (directory, minimum score and
// classes) on a working copy. OK saves the copy to the store and hands it back
// into the caller's data set; Cancel leaves both as they were.
// The caller (the learn settings dialog) calls setDataSet before each show.
// GUI thread only.
class TLearnDataSetsForm : public TSettingDialog {
    Q_OBJECT
public:
    explicit TLearnDataSetsForm(QWidget* parent = nullptr);

    // The data set to edit: its store name and the caller's record, which must
    // outlive the show.
    void setDataSet(const std::string& name, MRVN::typLearnDataSet& dataSet);
    bool dispSelDataSet(MRVN::typLearnDataSet& dataSet);

    // "%X" of the colour as 0x00BBGGRR, and back.
    static QString colorText(const uint8_t rgb[3]);
    static QColor colorFromText(const QString& text);

    TClassForm* classForm() const { return ClassForm; }

    QLineEdit* DirEdit;
    QPushButton* DirBtn;
    QPushButton* AddBtn;
    QPushButton* DeleteBtn;
    QPushButton* ModifyBtn;
    QTreeWidget* ClsListView;
    QLineEdit* PEdit;
    QPushButton* OKButton;
    QPushButton* CancelButton;

protected:
    void FormShow() override;
    void FormClose() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DirBtnClick();
    void AddBtnClick();
    void DeleteBtnClick();
    void ModifyBtnClick();
    // False (and the event is dropped) for keys the score edit refuses.
    bool PEditKeyPress(const QString& text) const;
    // True when the score is in range; otherwise says so and takes the focus back.
    bool PEditExit();
    void OKButtonClick();
    void addRow(const QString& caption, const QString& name, const QString& color,
                const QString& stringColor);

    std::string dataSetName;
    MRVN::typLearnDataSet* dataSet = nullptr;
    MRVN::typLearnDataSet working;
    TClassForm* ClassForm;
    // A button whose pending click was used up by a score refusal.
    QPointer<QAbstractButton> clickToDrop;
    bool dropPressSeen = false;
};
