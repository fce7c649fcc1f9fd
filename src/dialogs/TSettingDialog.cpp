#include "dialogs/TSettingDialog.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QShowEvent>

#include "dialogs/WindowPlacement.h"
#include "nslib/gui/nsLib.h"
#include "settings/MorvaneDef.h"

TSettingDialog::TSettingDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    setModal(true);
}

int TSettingDialog::ShowModal() { return exec(); }

void TSettingDialog::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system (de-iconify); only
    // our own show reloads the dialog.
    if (!event->spontaneous()) FormShow();
    QDialog::showEvent(event);
}

void TSettingDialog::done(int result) {
    FormClose();
    QDialog::done(result);
}

bool TSettingDialog::guardedSave(const std::function<bool()>& save) {
    try {
        return save();
    } catch (const MRVN::StoreError& e) {
        nsLib::ErrMsgBox(this, "%s", e.what());
        return false;
    }
}

void TSettingDialog::browseFolderInto(QLineEdit* field) {
    QString chosen;
    if (nsLib::ShowBrowseFolderDlg(this, QStringLiteral("Please select a folder."), field->text(),
                                   chosen)) {
        field->setText(chosen);
        field->setFocus();
    }
}

void TSettingDialog::refuse(QWidget* field, const QString& text) {
    nsLib::ErrMsgBox(this, "%s", text.toUtf8().constData());
    field->setFocus();
}

void TSettingDialog::restorePosition(bool (*set)(QPoint&)) {
    // The size the dialog is about to be shown at (its layout fixes it).
    if (layout()) layout()->activate();
    // Without a stored place the dialog opens centred on the window that owns it.
    QPoint position = pos();
    if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
        owner && owner->isVisible())
        position = nsPlacement::CentredOn(owner->frameGeometry(), size());
    set(position);
    // A place off every present monitor is not restored: the dialog is centred.
    move(nsPlacement::PlaceOnScreens(position, size()).topLeft());
}

void TSettingDialog::savePosition(bool (*save)(const QPoint&)) {
    const QPoint position = pos();
    guardedSave([&] { return save(position); });
}

void TSettingDialog::setFixedLayout(QLayout* layout) {
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setLayout(layout);
}

QLabel* TSettingDialog::groupTitle(const QString& text, const QString& objectName, qreal scale) {
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    QFont font = label->font();
    font.setBold(true);
    if (scale != 1.0) font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

QString storeNameProblem(const QString& name) {
    if (MRVN::isValidStoreName(toNarrow(name))) return {};
    return QStringLiteral("The name [%1] cannot be used: it must not be \".\" or \"..\" "
                          "and must not contain \"/\", \"\\\", a tab, a line end or another "
                          "control character.")
        .arg(name);
}

QString folderNameProblem(const QString& folder) {
    // The folder browser hands over a folder whose name is not UTF-8 with
    // replacement characters: such a name would point at another folder.
    if (!folder.contains(QChar::ReplacementCharacter)) return {};
    return QStringLiteral("The folder [%1] cannot be used: its name is not valid UTF-8, which "
                          "the settings cannot hold. Please rename the folder.")
        .arg(folder);
}
