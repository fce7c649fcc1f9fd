/*
 * Builds a dialog filled by one text browser and, on each request, loads a local help file into
 * it.
 */
#include "app/gui/THelpForm.h"

#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

THelpForm::THelpForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HelpForm"));
    setWindowTitle(QStringLiteral("Morvane Help"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinMaxButtonsHint);
    setModal(false);
    HelpBrowser = new QTextBrowser(this);
    HelpBrowser->setObjectName(QStringLiteral("HelpBrowser"));
    HelpBrowser->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(HelpBrowser);
    resize(720, 640);
}

void THelpForm::ShowContents(const QString& helpFile) {
    HelpBrowser->setSource(QUrl::fromLocalFile(helpFile));
    // The anchor is looked up in the document just loaded, so this must follow setSource.
    HelpBrowser->scrollToAnchor(QStringLiteral("contents"));
    show();
    // show() does not lift a window already open behind others.
    raise();
    activateWindow();
}
