#pragma once

#include <QDialog>
#include <QString>

class QTextBrowser;

// The help window: shows the HTML help file from its table of contents, with its
// internal links. Modeless, created on first use and reused. GUI thread only.
class THelpForm : public QDialog {
    Q_OBJECT
public:
    explicit THelpForm(QWidget* parent = nullptr);

    // Loads the file and shows its beginning (the table of contents).
    void ShowContents(const QString& helpFile);
    QTextBrowser* Browser() const { return HelpBrowser; }

private:
    QTextBrowser* HelpBrowser;
};
