/*
 * Negotiates a monitor cast with the desktop portal over D-Bus and keeps the resulting session,
 * stream list and PipeWire descriptor until they are closed. open() runs the portal's steps in
 * their fixed order, since each later call names the session the first one made. The steps that
 * answer through a signal go through request(), which turns the asynchronous Response into a plain
 * true or false with a reason. Once a session exists, a failing step calls close(), so a failed
 * open() leaves no session or descriptor behind.
 */
#include "capture/PortalScreenCast.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");

// The portal's source types and persist modes.
constexpr uint kSourceMonitor = 1;
constexpr uint kPersistUntilRevoked = 2;
// A request the portal never answers (a backend that hangs) is given up after
// this long; a user answering a dialog has the whole time.
constexpr int kResponseTimeoutMs = 5 * 60 * 1000;

struct StreamEntry {
    uint node = 0;
    QVariantMap properties;
};

// Reads one element of the Start answer's stream array; extracting a QList<StreamEntry> calls this
// for each element. The reads must follow the order on the wire, the node number before the
// property map.
const QDBusArgument& operator>>(const QDBusArgument& arg, StreamEntry& entry) {
    arg.beginStructure();
    arg >> entry.node >> entry.properties;
    arg.endStructure();
    return arg;
}

// (ii) pairs arrive as D-Bus structures.
bool readPair(const QVariant& value, int32_t& a, int32_t& b) {
    // A property the portal left out is an invalid QVariant and ends here, with a and b untouched;
    // the caller's zeros then stand.
    if (!value.canConvert<QDBusArgument>()) return false;
    // Must be const: QDBusArgument overloads beginStructure() and endStructure(), and the
    // non-const forms write a structure instead of reading one.
    const QDBusArgument arg = value.value<QDBusArgument>();
    int x = 0, y = 0;
    arg.beginStructure();
    arg >> x >> y;
    arg.endStructure();
    a = x;
    b = y;
    return true;
}

// What a user can do when no screen-sharing service answers.
const char* const kInstallBackend =
    "no screen-sharing service is running (install xdg-desktop-portal-gnome, -kde or -wlr, "
    "whichever belongs to this desktop)";

// A D-Bus error of a portal call in the user's words, the D-Bus detail after it.
std::string translate(const QString& method, const QDBusError& error) {
    const std::string detail = " (D-Bus: " + error.message().toStdString() + ")";
    switch (error.type()) {
        case QDBusError::UnknownInterface:
        case QDBusError::UnknownMethod:
        case QDBusError::UnknownObject:
            // The frontend runs, but no backend gave it the ScreenCast interface.
            return kInstallBackend + detail;
        case QDBusError::ServiceUnknown:
            return "no desktop portal is running (install xdg-desktop-portal and "
                   "xdg-desktop-portal-gnome, -kde or -wlr)" +
                   detail;
        case QDBusError::AccessDenied:
            return "screen sharing was refused" + detail;
        case QDBusError::NoReply:
        case QDBusError::Timeout:
        case QDBusError::TimedOut:
            return "the desktop portal did not answer " + method.toStdString() + detail;
        default:
            return "the desktop portal refused " + method.toStdString() + detail;
    }
}

// Token names must be valid object-path elements: letters, digits, '_'.
QString newToken(const char* what) {
    // The random number keeps the object paths of separate requests apart, so an answer to one is
    // not taken for an answer to another. `what` goes in unchecked and must itself hold only the
    // allowed characters.
    return QStringLiteral("morvane_%1_%2")
        .arg(QLatin1String(what))
        .arg(QRandomGenerator::global()->generate());
}

// Calls one request-style method and waits for the request's Response. The
// handle path is known in advance from our unique name and the token, so the
// signal is subscribed to before the call and cannot be missed.
bool request(QDBusConnection& bus, const QString& method, QVariantList args, const QString& handle,
             uint& code, QVariantMap& results, std::string& why, const std::atomic<bool>* cancel) {
    // The portal builds the request path from the caller's unique name without its colon and with
    // dots as underscores: ":1.42" becomes "1_42", and the path ends in "/1_42/" plus the token.
    // `handle` must therefore be the same string as the handle_token in `args`.
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    const QString path =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, handle);
    TPortalResponse response;
    QEventLoop loop;
    QObject::connect(&response, &TPortalResponse::done, &loop, &QEventLoop::quit);
    // The slot is looked up by its signature text at run time, so a change to
    // TPortalResponse::response must be made here and in each disconnect as well.
    if (!bus.connect(kPortalService, path, QStringLiteral("org.freedesktop.portal.Request"),
                     QStringLiteral("Response"), &response, SLOT(response(uint, QVariantMap)))) {
        why = "cannot listen to the desktop portal's answers on the session bus";
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kScreenCast, method);
    call.setArguments(args);
    // The direct reply only acknowledges the request; its outcome comes later in the Response
    // signal. After an error reply no Response is to be expected, so the function returns without
    // waiting.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kResponseTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        why = translate(method, QDBusError(reply));
        bus.disconnect(kPortalService, path, QStringLiteral("org.freedesktop.portal.Request"),
                       QStringLiteral("Response"), &response, SLOT(response(uint, QVariantMap)));
        return false;
    }
    bool cancelled = false;
    // An answer that was already handled has emitted done() before the loop runs, where quit() has
    // no effect. Entering the loop then would wait out the full timeout, hence the test of the
    // flag.
    if (!response.answered) {
        // The loop is the timer's context object, so a timeout still pending when this function
        // returns is dropped along with it.
        QTimer::singleShot(kResponseTimeoutMs, &loop, &QEventLoop::quit);
        // The user may take long to answer; a stop of the run must not wait for it.
        QTimer poll;
        // `cancel` is a plain flag that cannot wake the event loop, so it is looked at ten times a
        // second. The lambda uses locals by reference, which holds because both the timer and the
        // loop end with this function.
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (cancel && cancel->load(std::memory_order_acquire)) {
                cancelled = true;
                loop.quit();
            }
        });
        poll.start(100);
        // On the GUI thread (the range selection's still) the window repaints
        // meanwhile, but takes no input that could start anything.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    bus.disconnect(kPortalService, path, QStringLiteral("org.freedesktop.portal.Request"),
                   QStringLiteral("Response"), &response, SLOT(response(uint, QVariantMap)));
    // Tested before the answer, so a stop wins even when a Response arrived at the same moment.
    if (cancelled) {
        why = "the screen cast was not started: the capture was stopped";
        return false;
    }
    if (!response.answered) {
        why = "the desktop portal did not answer " + method.toStdString();
        return false;
    }
    // The outputs are written only once an answer is there; after a timeout or a cancel they keep
    // the values of the caller's previous request.
    code = response.code;
    results = response.results;
    if (code == 1) {
        why = "screen sharing was denied (the desktop portal's " + method.toStdString() +
              " was cancelled)";
        return false;
    }
    if (code != 0) {
        // 2: ended by the portal itself, most often because no screen-cast backend
        // serves this desktop.
        why = code == 2 ? std::string(kInstallBackend) + " (the desktop portal ended " +
                              method.toStdString() + " with response 2)"
                        : "the desktop portal's " + method.toStdString() +
                              " failed (response " + std::to_string(code) + ")";
        return false;
    }
    return true;
}

}  // namespace

// Fills in the answer before emitting done(), because done() ends the loop in request(), which
// reads these fields next.
void TPortalResponse::response(uint responseCode, const QVariantMap& responseResults) {
    answered = true;
    code = responseCode;
    results = responseResults;
    Q_EMIT done();
}

TPortalScreenCast::~TPortalScreenCast() { close(); }

bool TPortalScreenCast::open(const QString& restoreToken, std::string& why,
                             const std::atomic<bool>* cancel) {
    // Starting from the closed state lets an object be opened again, and the stream list filled
    // below then holds this session's monitors only.
    close();
    if (!QCoreApplication::instance()) {
        why = "the desktop portal cannot be reached without the program's event loop";
        return false;
    }
    qDBusRegisterMetaType<QVariantMap>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        why = "no desktop session bus, so no screen sharing (start the program in a desktop "
              "session; D-Bus: " +
              bus.lastError().message().toStdString() + ", DBUS_SESSION_BUS_ADDRESS=" +
              qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").toStdString() + ")";
        return false;
    }
    // A failed query is treated like an absent service: both lead to the attempt to start it.
    const QDBusReply<bool> present = bus.interface()->isServiceRegistered(kPortalService);
    if (!present.isValid() || !present.value()) {
        // The portal is D-Bus activated on most desktops; ask once.
        const QDBusReply<void> started = bus.interface()->startService(kPortalService);
        if (!started.isValid()) {
            why = translate(QStringLiteral("StartServiceByName"), started.error());
            return false;
        }
    }

    uint code = 0;
    QVariantMap results;
    const QString createHandle = newToken("create");
    if (!request(bus, QStringLiteral("CreateSession"),
                 {QVariantMap{{QStringLiteral("handle_token"), createHandle},
                              {QStringLiteral("session_handle_token"), newToken("session")}}},
                 createHandle, code, results, why, cancel))
        return false;
    // Kept as text and wrapped in QDBusObjectPath for the calls below. From here on close() has a
    // session to end, so each failure below must call it.
    sessionPath = results.value(QStringLiteral("session_handle")).toString();
    if (sessionPath.isEmpty()) {
        why = "the desktop portal gave no screen-cast session";
        return false;
    }

    const QString selectHandle = newToken("select");
    QVariantMap select{{QStringLiteral("handle_token"), selectHandle},
                       {QStringLiteral("types"), kSourceMonitor},
                       {QStringLiteral("multiple"), true},
                       {QStringLiteral("persist_mode"), kPersistUntilRevoked}};
    // The option is left out altogether when there is no token, which makes this an ordinary first
    // request.
    if (!restoreToken.isEmpty()) select.insert(QStringLiteral("restore_token"), restoreToken);
    if (!request(bus, QStringLiteral("SelectSources"),
                 {QVariant::fromValue(QDBusObjectPath(sessionPath)), select}, selectHandle, code,
                 results, why, cancel)) {
        close();
        return false;
    }

    const QString startHandle = newToken("start");
    if (!request(bus, QStringLiteral("Start"),
                 {QVariant::fromValue(QDBusObjectPath(sessionPath)), QString(),
                  QVariantMap{{QStringLiteral("handle_token"), startHandle}}},
                 startHandle, code, results, why, cancel)) {
        close();
        return false;
    }
    // close() leaves the token alone, so restoreToken() can still be read after the cast has
    // ended; the next successful Start replaces it, with an empty one if the portal gives none.
    token = results.value(QStringLiteral("restore_token")).toString();
    QList<StreamEntry> entries;
    // An answer without a readable stream array leaves `entries` empty and is reported by the
    // empty-list test below.
    if (results.value(QStringLiteral("streams")).canConvert<QDBusArgument>())
        results.value(QStringLiteral("streams")).value<QDBusArgument>() >> entries;
    for (const StreamEntry& entry : entries) {
        Stream stream;
        stream.node = entry.node;
        readPair(entry.properties.value(QStringLiteral("position")), stream.x, stream.y);
        readPair(entry.properties.value(QStringLiteral("size")), stream.width, stream.height);
        streamList.push_back(stream);
    }
    if (streamList.empty()) {
        why = "the desktop portal started a screen cast without a stream";
        close();
        return false;
    }

    // This method returns its descriptor in the direct reply and has no Response signal, so it
    // bypasses request().
    QDBusMessage openRemote = QDBusMessage::createMethodCall(
        kPortalService, kPortalPath, kScreenCast, QStringLiteral("OpenPipeWireRemote"));
    openRemote.setArguments({QVariant::fromValue(QDBusObjectPath(sessionPath)), QVariantMap()});
    const QDBusReply<QDBusUnixFileDescriptor> remote = bus.call(openRemote);
    if (!remote.isValid() || !remote.value().isValid()) {
        why = "the desktop portal gave no PipeWire remote (D-Bus: " +
              remote.error().message().toStdString() + ")";
        close();
        return false;
    }
    // The descriptor object closes its own copy; keep one of ours.
    remoteFd = fcntl(remote.value().fileDescriptor(), F_DUPFD_CLOEXEC, 3);
    if (remoteFd < 0) {
        why = "cannot keep the PipeWire remote's descriptor";
        close();
        return false;
    }
    return true;
}

// Each part is reset once released, so a second call, or the destructor after an explicit close(),
// finds nothing left to do.
void TPortalScreenCast::close() {
    if (!sessionPath.isEmpty()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            QDBusMessage closeCall = QDBusMessage::createMethodCall(
                kPortalService, sessionPath, QStringLiteral("org.freedesktop.portal.Session"),
                QStringLiteral("Close"));
            // The reply is ignored and the wait limited to five seconds, so a portal that hangs
            // delays the shutdown but cannot block it.
            bus.call(closeCall, QDBus::Block, 5000);
        }
        sessionPath.clear();
    }
    if (remoteFd >= 0) {
        ::close(remoteFd);
        // -1 means no descriptor. Keeping the old number would let a later close() hit an
        // unrelated file that had since been given it.
        remoteFd = -1;
    }
    streamList.clear();
}

// Compiled here: the objects of this library reach the core one by one.
#include "moc_PortalScreenCast.cpp"
