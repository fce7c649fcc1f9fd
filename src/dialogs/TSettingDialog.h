#pragma once

#include <QDialog>
#include <QLabel>
#include <QString>
#include <functional>
#include <string>

class QLayout;
class QLineEdit;

// Base of the settings dialogs. Each dialog is created once and reused: every
// show runs FormShow (reload from the store, fill the controls, restore the
// position) and every close, whatever its result, runs FormClose (save the
// position). The border is fixed to the size the layout asks for.
// GUI thread only.
class TSettingDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSettingDialog(QWidget* parent = nullptr);

    // Shows the dialog modally and returns QDialog::Accepted or Rejected.
    int ShowModal();

    void done(int result) override;

protected:
    virtual void FormShow() = 0;
    virtual void FormClose() = 0;

    void showEvent(QShowEvent* event) override;

    // Runs a store write; a StoreError is shown in an error box owned by this
    // dialog instead of leaving the event handler. True when it went through
    // and the save function itself reported success.
    bool guardedSave(const std::function<bool()>& save);

    // Restores / saves this window's top-left corner through the store.
    void restorePosition(bool (*set)(QPoint&));
    void savePosition(bool (*save)(const QPoint&));

    // Lets the user pick a folder, starting at the field's text; a chosen folder goes
    // into the field, which takes the focus.
    void browseFolderInto(QLineEdit* field);
    // Refuses the input: an error box with the text, then the focus to the field.
    void refuse(QWidget* field, const QString& text);

    // Fixes the border to the size of the given top layout.
    void setFixedLayout(QLayout* layout);

    // A bold heading of a group of controls.
    static QLabel* groupTitle(const QString& text, const QString& objectName, qreal scale = 1.0);
};

// Narrow text of the records is UTF-8.
inline std::string toNarrow(const QString& text) { return text.toStdString(); }
inline QString toWide(const std::string& text) { return QString::fromStdString(text); }

// Why a data set or class name cannot be used as a store section and folder
// name, or an empty text when it can (the name is already trimmed and not empty).
QString storeNameProblem(const QString& name);
// Why a folder cannot be stored for a data set (its name came from bytes that are
// not UTF-8), or an empty text when it can.
QString folderNameProblem(const QString& folder);
