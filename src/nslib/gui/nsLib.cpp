/*
 * Shows message boxes and folder pickers through Qt for callers that hold narrow UTF-8, wide or
 * QString text. The printf-style boxes come from one macro: each formats its arguments into a
 * QString, takes the shared caption of its own width and lets showBox turn the pressed button into
 * a number. MessageBoxCheck builds its own box, because it speaks Win32 style flags and result
 * codes and can be silenced by a stored flag. The buffer forms of the folder picker convert their
 * text and call the QString form.
 */
#include "nslib/gui/nsLib.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "settings/MorvaneDef.h"

namespace nsLib {

// The same caption in two widths: narrow boxes read the first, wide boxes the second. Change them
// through SetMsgBoxTitle, which writes both; setting one alone leaves the other kind of box with
// the old caption.
char MsgTitle[64] = "";
wchar_t wMsgTitle[64] = L"";

namespace {

// Room for one message with its terminator, in bytes for narrow text and in wide characters for
// wide text. A narrow message keeps at most 511 bytes.
constexpr int kTextSize = 512;

enum class Buttons { Ok, YesNo, YesNoCancel };

QString formatNarrow(const char* format, va_list args) {
    char buffer[kTextSize] = {};
    if (std::vsnprintf(buffer, sizeof buffer, format, args) < 0) buffer[0] = '\0';
    return QString::fromUtf8(buffer);
}

QString formatWide(const wchar_t* format, va_list args) {
    wchar_t buffer[kTextSize] = {};
    // Unlike vsnprintf, which returns the full length, vswprintf reports text that does not fit as
    // a negative result. Closing the last cell makes the conversion below stop inside the buffer.
    if (std::vswprintf(buffer, kTextSize, format, args) < 0) buffer[kTextSize - 1] = L'\0';
    return QString::fromWCharArray(buffer);
}

// Shows one modal box and maps the pressed button to the result codes of the
// family: Yes 0, No 1, Cancel (or closed) 2; OK boxes return 0.
int showBox(QWidget* owner, QMessageBox::Icon icon, Buttons buttons, const QString& text,
            const QString& caption) {
    QMessageBox box(icon, caption, text, QMessageBox::NoButton, owner);
    // With an owner only its window is blocked; without one the whole application waits.
    box.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    switch (buttons) {
        case Buttons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case Buttons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            break;
        case Buttons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            box.setDefaultButton(QMessageBox::Yes);
            // Escape and closing the window count as Cancel, which gives 2.
            box.setEscapeButton(QMessageBox::Cancel);
            break;
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    const QMessageBox::StandardButton pressed =
        clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
    switch (pressed) {
        case QMessageBox::Yes:
        case QMessageBox::Ok:
            return 0;
        case QMessageBox::No:
            return 1;
        default:
            // Also reached when no button was recorded. Such a box never counts as Yes: it gives 2
            // when Cancel was on offer and 1 otherwise.
            return buttons == Buttons::YesNoCancel ? 2 : 1;
    }
}

QString narrowTitle() { return QString::fromUtf8(MsgTitle); }
QString wideTitle() { return QString::fromWCharArray(wMsgTitle); }

}  // namespace

// A null title clears the caption. The wide copy is made from the text already cut to 63 bytes, so
// both widths agree, and 63 bytes of UTF-8 cannot give more wide characters than the second array
// holds.
void SetMsgBoxTitle(const char* title) {
    std::snprintf(MsgTitle, sizeof MsgTitle, "%s", title ? title : "");
    const std::wstring wide = QString::fromUtf8(MsgTitle).toStdWString();
    std::swprintf(wMsgTitle, 64, L"%ls", wide.c_str());
}

// The same in the other direction: the wide caption is set first and the narrow one is derived
// from it.
void SetMsgBoxTitle(const wchar_t* title) {
    std::swprintf(wMsgTitle, 64, L"%ls", title ? title : L"");
    const std::string narrow = QString::fromWCharArray(wMsgTitle).toStdString();
    std::snprintf(MsgTitle, sizeof MsgTitle, "%s", narrow.c_str());
}

// Defines the narrow and the wide overload of one box. The text is complete before va_end, so
// showBox never touches the argument list. The cast to ret lets one macro serve both kinds: with
// void it drops the result, with int it passes it on.
#define MORVANE_NARROW_BOX(name, icon, buttons, ret)                                 \
    ret name(QWidget* owner, const char* format, ...) {                              \
        va_list args;                                                                \
        va_start(args, format);                                                      \
        const QString text = formatNarrow(format, args);                             \
        va_end(args);                                                                \
        return static_cast<ret>(showBox(owner, icon, buttons, text, narrowTitle())); \
    }                                                                                \
    ret name(QWidget* owner, const wchar_t* format, ...) {                           \
        va_list args;                                                                \
        va_start(args, format);                                                      \
        const QString text = formatWide(format, args);                               \
        va_end(args);                                                                \
        return static_cast<ret>(showBox(owner, icon, buttons, text, wideTitle()));   \
    }

// For the int boxes Yes is 0, so a plain truth test on the result is true for No and Cancel.
MORVANE_NARROW_BOX(ErrMsgBox, QMessageBox::Critical, Buttons::Ok, void)
MORVANE_NARROW_BOX(ExcMsgBox, QMessageBox::Warning, Buttons::Ok, void)
MORVANE_NARROW_BOX(InfMsgBox, QMessageBox::Information, Buttons::Ok, void)
MORVANE_NARROW_BOX(YesNoMsgBox, QMessageBox::Information, Buttons::YesNo, int)
MORVANE_NARROW_BOX(YesNoExcMsgBox, QMessageBox::Warning, Buttons::YesNo, int)
MORVANE_NARROW_BOX(YesNoCancelMsgBox, QMessageBox::Information, Buttons::YesNoCancel, int)

#undef MORVANE_NARROW_BOX

int MessageBoxCheck(QWidget* owner, const wchar_t* text, const wchar_t* caption, unsigned int style,
                    int defaultResult, const wchar_t* valueName) {
    // A null or empty valueName turns remembering off: the box is shown each time and nothing is
    // stored.
    const QString name = QString::fromWCharArray(valueName ? valueName : L"");
    // Only the wish not to be asked is stored, not the button: someone who ticked the box and
    // pressed No gets the caller's defaultResult next time.
    if (!name.isEmpty() && MRVN::readDontShowAgain(name)) return defaultResult;

    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The style is split by hex digit, as in Win32: MB_YESNO with MB_ICONWARNING is 0x34, where
    // 0x30 picks the icon here and 0x4 the buttons below.
    switch (style & 0xF0u) {
        case MB_ICONERROR:
            icon = QMessageBox::Critical;
            break;
        case MB_ICONWARNING:
            icon = QMessageBox::Warning;
            break;
        case MB_ICONINFORMATION:
            icon = QMessageBox::Information;
            break;
        default:
            break;
    }
    QMessageBox box(icon, QString::fromWCharArray(caption ? caption : L""),
                    QString::fromWCharArray(text ? text : L""), QMessageBox::NoButton, owner);
    switch (style & 0xFu) {
        case MB_OKCANCEL:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MB_YESNO:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        default:
            box.setStandardButtons(QMessageBox::Ok);
            break;
    }
    auto* check = new QCheckBox(QObject::tr("Do not show this message again"), &box);
    box.setCheckBox(check);
    box.exec();

    // Closing the box and pressing Cancel end in the same code, so a ticked check box is not
    // stored in either case.
    int result = IDCANCEL;
    if (QAbstractButton* clicked = box.clickedButton()) {
        switch (box.standardButton(clicked)) {
            case QMessageBox::Ok:
                result = IDOK;
                break;
            case QMessageBox::Yes:
                result = IDYES;
                break;
            case QMessageBox::No:
                result = IDNO;
                break;
            default:
                result = IDCANCEL;
                break;
        }
    }
    // Like the shell's box, the choice is remembered only when a button was pressed.
    if (check->isChecked() && result != IDCANCEL && !name.isEmpty())
        MRVN::writeDontShowAgain(name, true);
    return result;
}

// Writes out only when a folder was chosen; after a cancelled dialog it keeps its old value.
bool ShowBrowseFolderDlg(QWidget* owner, const QString& title, const QString& initialDir,
                         QString& out) {
    const QString chosen =
        QFileDialog::getExistingDirectory(owner, title, initialDir, QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) return false;
    out = chosen;
    return true;
}

// out must have room for 260 bytes. It is left untouched when the result is false.
bool ShowBrowseFolderDlg(QWidget* owner, const char* title, const char* initialDir, char* out,
                         bool /*newStyle*/) {
    QString chosen;
    if (!ShowBrowseFolderDlg(owner, QString::fromUtf8(title ? title : ""),
                             QString::fromUtf8(initialDir ? initialDir : ""), chosen))
        return false;
    const QByteArray bytes = chosen.toUtf8();
    constexpr qsizetype kMaxPath = 260;
    // Leaves room for the terminator, so the longest path accepted is 259 bytes of UTF-8. A longer
    // one is not cut but answered like a cancelled dialog.
    if (bytes.size() >= kMaxPath) return false;
    std::memcpy(out, bytes.constData(), static_cast<std::size_t>(bytes.size()) + 1);
    return true;
}

bool ShowBrowseFolderDlg(QWidget* owner, const wchar_t* title, const wchar_t* initialDir,
                         wchar_t* out, bool /*newStyle*/) {
    // Same room as the narrow form: callers size the buffer for 260 characters.
    constexpr qsizetype kOutSize = 260;
    // Cleared first, so that after a false result out holds an empty string, unlike in the narrow
    // form.
    out[0] = L'\0';
    QString chosen;
    if (!ShowBrowseFolderDlg(owner, QString::fromWCharArray(title ? title : L""),
                             QString::fromWCharArray(initialDir ? initialDir : L""), chosen))
        return false;
    const std::wstring wide = chosen.toStdWString();
    if (static_cast<qsizetype>(wide.size()) >= kOutSize) return false;
    std::wmemcpy(out, wide.c_str(), wide.size() + 1);
    return true;
}

}  // namespace nsLib
