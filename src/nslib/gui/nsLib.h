#pragma once

#include <QString>

class QWidget;

// Message boxes and the folder browser of every window. GUI thread only: the
// boxes are modal to their owner and run their own event loop.
namespace nsLib {

// Captions of the boxes; empty until SetMsgBoxTitle. At most 63 characters.
extern char MsgTitle[64];
extern wchar_t wMsgTitle[64];

void SetMsgBoxTitle(const char* title);
void SetMsgBoxTitle(const wchar_t* title);

// printf-style texts of at most 511 characters. In the wide forms a wide string
// argument is "%ls" (a plain "%s" takes a narrow UTF-8 string).
void ErrMsgBox(QWidget* owner, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ExcMsgBox(QWidget* owner, const char* format, ...) __attribute__((format(printf, 2, 3)));
void InfMsgBox(QWidget* owner, const char* format, ...) __attribute__((format(printf, 2, 3)));
// 0 when Yes was pressed, 1 otherwise.
int YesNoMsgBox(QWidget* owner, const char* format, ...) __attribute__((format(printf, 2, 3)));
int YesNoExcMsgBox(QWidget* owner, const char* format, ...) __attribute__((format(printf, 2, 3)));
// 0 Yes, 1 No, 2 Cancel (also when the box is closed or Escape is pressed).
int YesNoCancelMsgBox(QWidget* owner, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

void ErrMsgBox(QWidget* owner, const wchar_t* format, ...);
void ExcMsgBox(QWidget* owner, const wchar_t* format, ...);
void InfMsgBox(QWidget* owner, const wchar_t* format, ...);
int YesNoMsgBox(QWidget* owner, const wchar_t* format, ...);
int YesNoExcMsgBox(QWidget* owner, const wchar_t* format, ...);
int YesNoCancelMsgBox(QWidget* owner, const wchar_t* format, ...);

// Button codes of MessageBoxCheck's style and result.
enum : unsigned int { MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNO = 0x4 };
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };
enum : unsigned int { MB_ICONERROR = 0x10, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40 };

// A box with a "Do not show this message again" check. When the user ticked it
// earlier for the same value name, returns defaultResult without showing
// anything; otherwise shows the box and returns the pressed button's code.
// The choice is kept in the settings store under the value name.
int MessageBoxCheck(QWidget* owner, const wchar_t* text, const wchar_t* caption, unsigned int style,
                    int defaultResult, const wchar_t* valueName);

// Folder selection. The narrow form writes the chosen path into out (room for
// 260 bytes) and returns true; on cancel it returns false and leaves out as it
// was. A path that does not fit is refused (false). The wide form always writes
// out (room for 260 characters): the path, or an empty string on false.
bool ShowBrowseFolderDlg(QWidget* owner, const char* title, const char* initialDir, char* out,
                         bool newStyle);
bool ShowBrowseFolderDlg(QWidget* owner, const wchar_t* title, const wchar_t* initialDir,
                         wchar_t* out, bool newStyle);
// The same for Qt strings: out is set only on true.
bool ShowBrowseFolderDlg(QWidget* owner, const QString& title, const QString& initialDir,
                         QString& out);

}  // namespace nsLib
