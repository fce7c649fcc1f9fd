/*
 * Edits one learning data set on a copy and hands the result back on OK. setDataSet() names the
 * record before the dialog is shown; FormShow() copies it to working and fills the controls, and
 * from then on the classes live as text in the rows of the list, colours included. OKButtonClick()
 * reads the rows back into working, stores it, makes the folders and copies it to the caller's
 * record last, so Cancel or a failure leaves that record as it was. An event filter guards the
 * score edit while it is being typed in and when it is left.
 */
#include "dialogs/LearnDataSetsFrm.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dialogs/ClassFrm.h"
#include "dialogs/DialogControls.h"
#include "nslib/gui/nsLib.h"
#include "settings/MorvaneDef.h"
#include "settings/TextConv.h"

using namespace DialogControls;

namespace {

// The header labels and the texts that addRow() passes follow this same order, so a new or moved
// column has to be changed in all three places.
enum Column { kId = 0, kName = 1, kColor = 2, kStringColor = 3 };

// 0.01 as held in single precision: the limit is compared as the score is
// compared at run time.
constexpr double kMinScore = 0.009999999776482582;
constexpr double kMaxScore = 1.0;

// The bytes are stored red first; the alpha of the colour is dropped.
void toBytes(QColor color, uint8_t rgb[3]) {
    rgb[0] = static_cast<uint8_t>(color.red());
    rgb[1] = static_cast<uint8_t>(color.green());
    rgb[2] = static_cast<uint8_t>(color.blue());
}

QString colorTextOf(QColor color) {
    uint8_t rgb[3];
    toBytes(color, rgb);
    return TLearnDataSetsForm::colorText(rgb);
}

}  // namespace

// Paints the whole cell without the base class. A colour cell is filled with the colour its text
// encodes and the text itself is not drawn; this second fill covers the selection blue, so the
// colour can still be seen in the selected row.
void TClassRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->fillRect(option.rect, selected ? QColor(Qt::blue) : QColor(Qt::white));
    const QString text = index.data(Qt::DisplayRole).toString();
    if (index.column() == kColor || index.column() == kStringColor) {
        painter->fillRect(option.rect, TLearnDataSetsForm::colorFromText(text));
    } else {
        painter->setPen(selected ? Qt::white : Qt::black);
        const QRect textRect = option.rect.adjusted(4, 0, 0, 0);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          QLatin1Char(' ') + text);
    }
    painter->restore();
}

TLearnDataSetsForm::TLearnDataSetsForm(QWidget* parent) : TSettingDialog(parent) {
    setObjectName(QStringLiteral("LearnDataSetsForm"));
    setWindowTitle(QStringLiteral("Edit learning data sets"));

    DirEdit = edit(QStringLiteral("DirEdit"));
    DirBtn = folderButton(QStringLiteral("DirBtn"));
    AddBtn = button(QStringLiteral("AddBtn"), QStringLiteral("Add"));
    DeleteBtn = button(QStringLiteral("DeleteBtn"), QStringLiteral("Delete"));
    ModifyBtn = button(QStringLiteral("ModifyBtn"), QStringLiteral("Modify"));

    ClsListView = new QTreeWidget;
    ClsListView->setObjectName(QStringLiteral("ClsListView"));
    ClsListView->setColumnCount(4);
    ClsListView->setHeaderLabels({QStringLiteral("ID"), QStringLiteral("Class name"),
                                  QStringLiteral("Bgcolor"), QStringLiteral("Color")});
    ClsListView->headerItem()->setTextAlignment(kColor, Qt::AlignCenter);
    ClsListView->setRootIsDecorated(false);
    ClsListView->setItemsExpandable(false);
    ClsListView->setUniformRowHeights(true);
    ClsListView->setAllColumnsShowFocus(true);
    ClsListView->setSelectionMode(QAbstractItemView::SingleSelection);
    ClsListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ClsListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A view does not take ownership of its delegate; the list as parent is what frees it.
    ClsListView->setItemDelegate(new TClassRowDelegate(ClsListView));
    ClsListView->header()->setStretchLastSection(false);
    ClsListView->header()->setMinimumSectionSize(16);
    ClsListView->setColumnWidth(kId, 25);
    ClsListView->setColumnWidth(kName, 200);
    ClsListView->setColumnWidth(kColor, 60);
    ClsListView->setColumnWidth(kStringColor, 60);
    ClsListView->setMinimumSize(370, 200);
    // The same blue and white as in TClassRowDelegate, for whatever the list paints outside the
    // delegate.
    QPalette listPalette = ClsListView->palette();
    listPalette.setColor(QPalette::Base, Qt::white);
    listPalette.setColor(QPalette::Highlight, Qt::blue);
    listPalette.setColor(QPalette::HighlightedText, Qt::white);
    ClsListView->setPalette(listPalette);

    // Four characters are just enough for "1.00", the longest form the range needs at two
    // decimals.
    PEdit = edit(QStringLiteral("PEdit"), 4, false);
    PEdit->setToolTip(QStringLiteral("0.01-1.00"));
    PEdit->installEventFilter(this);

    OKButton = button(QStringLiteral("OKButton"), QStringLiteral("OK"));
    CancelButton = button(QStringLiteral("CancelButton"), QStringLiteral("Cancel"));

    // One class dialog serves both Add and Modify and keeps its fields between uses, so each
    // handler must fill it before ShowModal().
    ClassForm = new TClassForm(this);

    connect(DirBtn, &QPushButton::clicked, this, &TLearnDataSetsForm::DirBtnClick);
    connect(AddBtn, &QPushButton::clicked, this, &TLearnDataSetsForm::AddBtnClick);
    connect(DeleteBtn, &QPushButton::clicked, this, &TLearnDataSetsForm::DeleteBtnClick);
    connect(ModifyBtn, &QPushButton::clicked, this, &TLearnDataSetsForm::ModifyBtnClick);
    connect(OKButton, &QPushButton::clicked, this, &TLearnDataSetsForm::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* top = new QVBoxLayout;
    top->addWidget(labelled(QStringLiteral("Learning data directory"), DirEdit, DirBtn));
    auto* classButtons = new QHBoxLayout;
    classButtons->addWidget(AddBtn);
    classButtons->addWidget(DeleteBtn);
    classButtons->addWidget(ModifyBtn);
    classButtons->addStretch(1);
    top->addLayout(classButtons);
    top->addWidget(ClsListView);
    top->addWidget(groupTitle(QStringLiteral("Score check"), QStringLiteral("ScoreCheckLabel")));
    top->addWidget(labelled(QStringLiteral("Minimum score"), PEdit));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    top->addLayout(buttons);
    setFixedLayout(top);
}

// Blue goes into the high byte and red into the low one, without leading zeros: red 255, green
// 128, blue 0 make 0x0080FF and the text "80FF". colorFromText() relies on this order.
QString TLearnDataSetsForm::colorText(const uint8_t rgb[3]) {
    const unsigned value = (unsigned{rgb[2]} << 16) | (unsigned{rgb[1]} << 8) | rgb[0];
    return QString::asprintf("%X", value);
}

// The reverse of colorText(): "80FF" gives red 255, green 128, blue 0. Text that is not a
// hexadecimal number reads as 0, which is black.
QColor TLearnDataSetsForm::colorFromText(const QString& text) {
    const unsigned value = text.toUInt(nullptr, 16);
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// Keeps a pointer to set, not a copy, and OK writes through it; set must therefore live as long as
// the dialog may be used with it.
void TLearnDataSetsForm::setDataSet(const std::string& name, MRVN::typLearnDataSet& set) {
    dataSetName = name;
    dataSet = &set;
}

void TLearnDataSetsForm::FormShow() {
    // Edits go to working, so that leaving by Cancel needs no undo. With no data set given, the
    // dialog shows what working already holds.
    if (dataSet) working._copy(*dataSet);
    dispSelDataSet(working);
    restorePosition(MRVN::setDataSetSettingFormPosition);
}

void TLearnDataSetsForm::FormClose() { savePosition(MRVN::saveDataSetSettingFormPosition); }

bool TLearnDataSetsForm::dispSelDataSet(MRVN::typLearnDataSet& set) {
    DirEdit->setText(toWide(set.directory));
    // Two decimals are shown and OK reads this text back, so a stored 0.4567 appears as 0.46 and
    // is saved as 0.46 even when nobody touches it.
    PEdit->setText(QString::asprintf("%.2f", set.minimumProbability));
    ClsListView->clear();
    for (std::size_t i = 0; i < set.classes.size(); ++i) {
        const MRVN::typClassSetting& cls = set.classes[i];
        addRow(QString::asprintf("%i", static_cast<int>(i)), toWide(cls.name),
               colorText(cls.color), colorText(cls.stringColor));
    }
    // A row is chosen at once, so that Modify and Delete have something to act on.
    if (ClsListView->topLevelItemCount() > 0)
        ClsListView->setCurrentItem(ClsListView->topLevelItem(0));
    return true;
}

void TLearnDataSetsForm::addRow(const QString& caption, const QString& name,
                                const QString& color, const QString& stringColor) {
    auto* item = new QTreeWidgetItem(ClsListView, {caption, name, color, stringColor});
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
}

void TLearnDataSetsForm::DirBtnClick() {
    browseFolderInto(DirEdit);
}

void TLearnDataSetsForm::AddBtnClick() {
    // Each new class gets a colour of its own, as "New class..." gives it.
    ClassForm->PrepareNewClass(static_cast<std::size_t>(ClsListView->topLevelItemCount()));
    if (ClassForm->ShowModal() != QDialog::Accepted) return;
    // Captions count from 0, so the number of rows before the insertion is the new caption: with
    // rows 0 to 2 present it is 3.
    const QString caption = QString::asprintf("%i", ClsListView->topLevelItemCount());
    addRow(caption, ClassForm->ClassNameEdit->text().trimmed(),
           colorTextOf(ClassForm->ColorPanel->color()),
           colorTextOf(ClassForm->StringColorPanel->color()));
    ClsListView->setCurrentItem(ClsListView->topLevelItem(ClsListView->topLevelItemCount() - 1));
}

// Rewrites the row in place, so the class keeps its position and with it its number. Until the
// class dialog is accepted the values are changed in ClassForm alone, and a cancelled dialog
// leaves the row as it was.
void TLearnDataSetsForm::ModifyBtnClick() {
    QTreeWidgetItem* item = ClsListView->currentItem();
    // A row can be current without being selected, for instance after it was deselected, so both
    // are tested.
    if (!item || !item->isSelected()) return;
    ClassForm->ClassNameEdit->setText(item->text(kName));
    ClassForm->ColorPanel->setColor(colorFromText(item->text(kColor)));
    ClassForm->StringColorPanel->setColor(colorFromText(item->text(kStringColor)));
    if (ClassForm->ShowModal() != QDialog::Accepted) return;
    item->setText(kName, ClassForm->ClassNameEdit->text().trimmed());
    item->setText(kColor, colorTextOf(ClassForm->ColorPanel->color()));
    item->setText(kStringColor, colorTextOf(ClassForm->StringColorPanel->color()));
}

void TLearnDataSetsForm::DeleteBtnClick() {
    QTreeWidgetItem* item = ClsListView->currentItem();
    if (!item || !item->isSelected()) return;
    // Deleting the item also takes it out of the list, so the count below no longer includes it.
    delete item;
    // The remaining rows keep their captions until the next show.
    if (ClsListView->topLevelItemCount() > 0)
        ClsListView->setCurrentItem(ClsListView->topLevelItem(0));
}

// Returns true when the key may go on to the edit. With "0.5" in the edit a "7" passes but a
// second "." does not. Pasted text does not come through here, which is one reason why PEditExit()
// tests the finished value.
bool TLearnDataSetsForm::PEditKeyPress(const QString& text) const {
    // Navigation and editing keys (no text, control characters, DEL) pass.
    if (text.isEmpty()) return true;
    const QChar key = text.at(0);
    if (key.unicode() < 32 || !key.isPrint()) return true;
    if (key >= QLatin1Char('0') && key <= QLatin1Char('9')) return true;
    if (key == QLatin1Char('.')) return !PEdit->text().contains(QLatin1Char('.'));
    return false;
}

// Both limits are allowed: a typed 0.01 passes because kMinScore is the single-precision value, a
// trifle below 0.01. A refusal shows the message first and then takes the focus back to the edit,
// and the caller must not go on.
bool TLearnDataSetsForm::PEditExit() {
    const double value = MRVN::wtofRules(PEdit->text());
    if (value >= kMinScore && value <= kMaxScore) return true;
    nsLib::ErrMsgBox(this, "Set Minimum Probability between 0.01 and 1.");
    PEdit->setFocus();
    return false;
}

// Watches two objects: PEdit, for typed keys and for losing the focus, and after a refused score
// the button whose press moved the focus. Returning true swallows the event. clickToDrop is null
// unless such a click is being dropped, and dropPressSeen tells its own press from a later one.
bool TLearnDataSetsForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == clickToDrop) {
        // The press that moved the focus out of a refused score reaches the
        // button after the refusal; it and its release belong to the refusal
        // and must not run the button. A second press is a new click.
        if (event->type() == QEvent::MouseButtonPress && !dropPressSeen) {
            dropPressSeen = true;
            return TSettingDialog::eventFilter(watched, event);
        }
        // The button emits clicked() on release, so swallowing the release is what keeps its
        // action from running. setDown(false) clears the pressed look that the admitted press left
        // behind, and the filter comes off for later clicks.
        if (event->type() == QEvent::MouseButtonRelease) {
            clickToDrop->setDown(false);
            clickToDrop->removeEventFilter(this);
            clickToDrop = nullptr;
            return true;
        }
        // A second press with no release in between means that the release went elsewhere. The
        // button is let go first, and this press then starts an ordinary click.
        if (event->type() == QEvent::MouseButtonPress) {
            clickToDrop->removeEventFilter(this);
            clickToDrop = nullptr;
        }
        return TSettingDialog::eventFilter(watched, event);
    }
    if (watched != PEdit) return TSettingDialog::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Shortcuts such as Ctrl+A are commands, not typed characters.
        const bool command =
            key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (!command && !PEditKeyPress(key->text())) return true;
    } else if (event->type() == QEvent::FocusOut) {
        // Leaving the edit for another control of this dialog. Switching to
        // another window, or Cancel (which discards the edit anyway), is not
        // a reason to complain.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Qt moves the focus before it sends FocusOut, so this is already the control that the
        // focus went to, or null when it left the program.
        QWidget* next = QApplication::focusWidget();
        // PEditExit() stands last because it may open a message box; the tests before it rule out
        // the cases in which the score must not be judged.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
            isVisible() && next != CancelButton && next && next->window() == this &&
            !PEditExit()) {
            auto* pressed = qobject_cast<QAbstractButton*>(next);
            // A focus change by Tab or a shortcut has no mouse press still on its way, so there is
            // no click to drop.
            if (pressed && reason == Qt::MouseFocusReason) {
                clickToDrop = pressed;
                dropPressSeen = false;
                pressed->installEventFilter(this);
                // When the release went to the message box instead, the button
                // would otherwise stay drawn pressed.
                QTimer::singleShot(0, pressed, [pressed] {
                    // While the left button is still held, its release is yet to come and the
                    // filter above deals with it.
                    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton))
                        pressed->setDown(false);
                });
            }
        }
    }
    // FocusOut is passed on even after a refusal, so that the edit can finish its own handling of
    // it.
    return TSettingDialog::eventFilter(watched, event);
}

// The order is checks, store, folders, caller's record. Each failure returns with the dialog open
// and the rows unchanged, so the user can correct the entry and press OK again.
void TLearnDataSetsForm::OKButtonClick() {
    // The score is checked when its edit is left; a score that was never
    // edited (a stored value out of range, or one that did not parse) is held
    // to the same range here.
    if (!PEditExit()) return;
    if (const QString problem = folderNameProblem(DirEdit->text().trimmed()); !problem.isEmpty())
        return refuse(DirEdit, problem);
    working.directory = toNarrow(DirEdit->text().trimmed());
    working.minimumProbability = MRVN::wtofRules(PEdit->text());
    // The classes are rebuilt from the rows, since some may have been added, changed or deleted. A
    // row's position becomes the class number; its caption is not read, because captions can have
    // gaps after a delete.
    working.classes.clear();
    for (int row = 0; row < ClsListView->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = ClsListView->topLevelItem(row);
        MRVN::typClassSetting cls;
        cls.name = toNarrow(item->text(kName));
        toBytes(colorFromText(item->text(kColor)), cls.color);
        toBytes(colorFromText(item->text(kStringColor)), cls.stringColor);
        working.classes.push_back(cls);
    }
    // Tells two failures apart: refused becomes true when the save function itself said no. If
    // guardedSave() fails for another reason it stays false, and a message about names would
    // mislead.
    bool refused = false;
    if (!guardedSave([&] {
            refused = !MRVN::saveLearnDataSetSetting(dataSetName, working);
            return !refused;
        })) {
        if (refused)
            nsLib::ErrMsgBox(this, "Learning data set [%s] cannot be saved under this name or "
                             "with these class names.", dataSetName.c_str());
        return;
    }
    // The folders are made once the data set is stored (a refused save makes none);
    // where they cannot be made, the data set is stored as it was before.
    if (const std::string problem = MRVN::makeDataSetFolders(working); !problem.empty()) {
        // *dataSet still holds the values from before the edit, because it is overwritten further
        // down, and so it can serve to put the store back. With no data set there is nothing to
        // restore from.
        if (dataSet)
            guardedSave([&] { return MRVN::saveLearnDataSetSetting(dataSetName, *dataSet); });
        nsLib::ErrMsgBox(this, "The folder of learning data set [%s] cannot be created.\n%s",
                         dataSetName.c_str(), problem.c_str());
        DirEdit->setFocus();
        return;
    }
    // The caller's record changes here, after both the save and the folders have succeeded; moving
    // this up would spoil the restore above.
    if (dataSet) dataSet->_copy(working);
    accept();
}
