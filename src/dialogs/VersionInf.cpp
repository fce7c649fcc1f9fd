/*
 * Paints the program icon and the logo in code and builds the about box that displays them. The
 * constructor creates and lays out everything once, leaving the version label empty; each show
 * event then runs FormShow, which fills it in. The two link labels are plain text labels, so their
 * clicks arrive through eventFilter, which passes the label to URLLabelClick to open its text as
 * an address.
 */
#include "dialogs/VersionInf.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "settings/MorvaneDef.h"

// Starts as null and is not set by the constructor, so it has to be assigned before anything shows
// the box through it.
TAboutBox* AboutBox = nullptr;

namespace {

// The icon: a dashed capture frame over a screen, with one labelled box inside.
QPixmap drawAppIcon(int size) {
    QPixmap pixmap(size, size);
    // A new pixmap has undefined contents, so without this the area around the shapes could show
    // garbage. It must happen before the painter opens, because a pixmap cannot be filled while it
    // is being painted on.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The shapes are laid out on a 32 by 32 grid and scaled by s. At size 48, s is 1.5, so the 2
    // unit pen of the box becomes 3 pixels wide.
    const qreal s = size / 32.0;
    p.setPen(QPen(QColor(30, 60, 110), 1.5 * s));
    p.setBrush(QColor(70, 130, 200));
    p.drawRoundedRect(QRectF(2 * s, 4 * s, 28 * s, 20 * s), 3 * s, 3 * s);
    p.setBrush(QColor(40, 60, 90));
    p.drawRect(QRectF(12 * s, 24 * s, 8 * s, 4 * s));
    // Painted last so that it lies over the screen. The label bar spans y 6 to 9 and so sits on
    // the top edge of the box, which begins at y 9.
    p.setPen(QPen(QColor(255, 210, 0), 2 * s));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(9 * s, 9 * s, 13 * s, 10 * s));
    p.fillRect(QRectF(9 * s, 6 * s, 9 * s, 3 * s), QColor(255, 210, 0));
    return pixmap;
}

}  // namespace

// Draws each size afresh instead of scaling one picture, which keeps small icons sharp. Pixmaps
// need a running QGuiApplication, so this must not be called from a static initialiser.
QIcon MorvaneAppIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64})
        icon.addPixmap(drawAppIcon(size));
    return icon;
}

QPixmap ArdwynLogoPixmap() {
    QPixmap pixmap(120, 36);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath mark;
    mark.moveTo(4, 32);
    mark.lineTo(18, 4);
    mark.lineTo(32, 32);
    mark.closeSubpath();
    p.fillPath(mark, QColor(0, 90, 160));
    // The crossbar that turns the triangle into a letter A. At y 22 the triangle reaches from x 9
    // to 27, so a bar from 12 to 24 stays inside it.
    p.fillRect(QRectF(12, 22, 12, 3), Qt::white);
    QFont font = p.font();
    font.setBold(true);
    // A pixel size keeps the text in proportion to the fixed 120 by 36 picture, whatever the
    // screen's resolution setting.
    font.setPixelSize(18);
    p.setFont(font);
    p.setPen(QColor(0, 90, 160));
    p.drawText(QRectF(38, 0, 82, 36), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Ardwyn"));
    return pixmap;
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("Morvane"));
    // CustomizeWindowHint turns off the default decorations, leaving the title and close button
    // named here. Changing flags hides a visible window, so this belongs before the first show.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setWindowIcon(MorvaneAppIcon());

    auto makeLabel = [this](const char* name, const QString& text) {
        auto* label = new QLabel(text, this);
        label->setObjectName(QString::fromLatin1(name));
        return label;
    };
    // Makes a label that looks like a link. Its text is also the address that gets opened, so
    // rewording it changes the target. The event filter is what makes it clickable, and
    // eventFilter must also know the label by its member.
    auto makeLink = [&](const char* name, const QString& address) {
        QLabel* label = makeLabel(name, address);
        label->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
        label->setCursor(Qt::PointingHandCursor);
        label->setToolTip(QStringLiteral("Open %1 in your web browser").arg(address));
        label->installEventFilter(this);
        return label;
    };

    TitleLabel = makeLabel("TitleLabel", QStringLiteral("Morvane"));
    QFont bold = TitleLabel->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.6);
    TitleLabel->setFont(bold);
    TitleLabel->setFixedSize(220, 30);
    Label1 = makeLabel("Label1", QStringLiteral("(Demonstration experiment version)"));
    VersionLabel = makeLabel("VersionLabel", QString());
    // The fixed size reserves room for text that arrives only at show time, so the box does not
    // change size after ShowModal has centred it.
    VersionLabel->setFixedSize(220, 20);
    Image2 = makeLabel("Image2", QString());
    Image2->setFixedSize(32, 32);
    Image2->setPixmap(MorvaneAppIcon().pixmap(32, 32));
    Image1 = makeLabel("Image1", QString());
    Image1->setPixmap(ArdwynLogoPixmap());
    Label7 = makeLabel("Label7", QStringLiteral("Copyright (C) Ardwyn. All rights reserved."));
    Label9 = makeLabel("Label9", QStringLiteral("Ardwyn home page:"));
    URLLabel = makeLink("URLLabel", QStringLiteral("https://www.ardwyn.example/"));
    Label10 = makeLabel("Label10", QStringLiteral("Morvane product page:"));
    Label11 = makeLink("Label11", QStringLiteral("https://www.ardwyn.example/morvane/"));
    auto* rule = new QFrame(this);
    rule->setObjectName(QStringLiteral("Shape1"));
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    Shape1 = rule;
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* head = new QGridLayout;
    head->addWidget(Image2, 0, 0, 2, 1, Qt::AlignTop);
    head->addWidget(TitleLabel, 0, 1);
    head->addWidget(Label1, 1, 1);
    head->addWidget(VersionLabel, 2, 1);
    head->setColumnStretch(1, 1);
    auto* links = new QGridLayout;
    links->addWidget(Label9, 0, 0);
    links->addWidget(URLLabel, 0, 1);
    links->addWidget(Label10, 1, 0);
    links->addWidget(Label11, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addSpacing(8);
    layout->addWidget(Image1, 0, Qt::AlignLeft);
    layout->addWidget(Label7);
    layout->addSpacing(8);
    layout->addLayout(links);
    layout->addSpacing(8);
    layout->addWidget(Shape1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    FormCreate();
}

// Centres the box on its parent before showing it. adjustSize comes first because width() and
// height() are not settled before the first show. With the parent's centre at (500, 400) and a box
// of 300 by 200, the corner goes to (350, 300). The parent should be a top-level window, since
// geometry() of a child widget is not in screen coordinates.
int TAboutBox::ShowModal() {
    if (QWidget* owner = parentWidget()) {
        adjustSize();
        move(owner->geometry().center() - QPoint(width() / 2, height() / 2));
    }
    return exec();
}

void TAboutBox::FormCreate() {}

void TAboutBox::FormShow() {
    TitleLabel->setText(QStringLiteral("Morvane"));
    VersionLabel->setText(MRVN::GetFileVer());
}

// The texts are set before the base class handles the event. Spontaneous shows, such as restoring
// a minimised window, refresh them too.
void TAboutBox::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

// Escape ends ShowModal with Rejected, whereas the OK button ends it with Accepted. Other keys go
// to QDialog, where Enter presses the default button.
void TAboutBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The type test must stay first, because the cast to QMouseEvent is valid only for mouse events.
// Returning true ends the handling of the click; everything else takes the normal path.
bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        (watched == URLLabel || watched == Label11)) {
        URLLabelClick(static_cast<QLabel*>(watched));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutBox::URLLabelClick(QLabel* label) {
    // Whatever the label shows is handed over as it is; a text that is no address
    // simply opens nothing.
    QDesktopServices::openUrl(QUrl(label->text()));
}
