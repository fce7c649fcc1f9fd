// morvane-screencast-portal: a ScreenCast backend of the desktop portal for
// headless wlroots sessions (sway with the pixman renderer), where no GPU and
// so no DMA-BUF is at hand. It answers the portal frontend as a desktop's
// backend does, without asking anybody: it shares one or more whole outputs,
// as a user picks them in a desktop's dialog, one stream each, chosen in this
// order:
//   1. the restore data of an earlier session, when the frontend passes it,
//   2. the outputs named in $XDG_RUNTIME_DIR/morvane-screencast-output,
//   3. the outputs named by MORVANE_SCREENCAST_OUTPUT,
//   4. the leftmost output.
// Names are separated by blanks or commas; "*" names every output. Names of no
// output are left out; when none is left, the leftmost output is shared. An
// application that does not allow several (SelectSources without "multiple")
// gets the first. Each output's pixels are captured with wlr-screencopy and
// streamed as a PipeWire video node with shared-memory buffers; a new buffer
// follows every change of the output.
#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QMap>
#include <QPoint>
#include <QSize>
#include <QRegularExpression>
#include <QStringList>
#include <QVariantMap>
#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>
#include <memory>
#include <thread>

#include "PwVideoSource.h"
#include "WlrCapture.h"

namespace {

const char* const BusName = "org.freedesktop.impl.portal.desktop.morvane";
const char* const ObjectPath = "/org/freedesktop/portal/desktop";
const char* const RestoreVendor = "morvane";
// SelectSources() ignores restore data of another version, so a change to the layout of the data
// needs a new number here.
constexpr uint RestoreVersion = 1;

// One entry of the "streams" result, sent over D-Bus as (ua{sv}): the PipeWire node id and the
// stream's properties.
struct PortalStream {
    uint node = 0;
    QVariantMap properties;
};

// The fields have to be written in the order in which the operator below reads them, because D-Bus
// structures carry no field names.
QDBusArgument& operator<<(QDBusArgument& arg, const PortalStream& stream) {
    arg.beginStructure();
    arg << stream.node << stream.properties;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, PortalStream& stream) {
    arg.beginStructure();
    arg >> stream.node >> stream.properties;
    arg.endStructure();
    return arg;
}

// The restore data (suv): vendor, version, the outputs' names, comma-separated.
struct RestoreData {
    QString vendor;
    uint version = 0;
    QDBusVariant data;
};
QDBusArgument& operator<<(QDBusArgument& arg, const RestoreData& restore) {
    arg.beginStructure();
    arg << restore.vendor << restore.version << restore.data;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, RestoreData& restore) {
    arg.beginStructure();
    arg >> restore.vendor >> restore.version >> restore.data;
    arg.endStructure();
    return arg;
}

}  // namespace

// The macro specializes a Qt template and so has to stand outside the unnamed namespace, before
// the first QVariant::fromValue() with these types.
Q_DECLARE_METATYPE(PortalStream)
Q_DECLARE_METATYPE(RestoreData)

namespace {

using morvane::wl::Frame;
using morvane::wl::OutputInfo;
using morvane::wl::PwVideoSource;
using morvane::wl::WlrCapture;

// Set up once in main() before the backend is registered, and shared by the PipeWire nodes of all
// casts.
pw_thread_loop* g_loop = nullptr;
pw_core* g_core = nullptr;

// One started screen cast: the capture thread and the PipeWire node.
class Cast {
public:
    // The first frame is captured before the node exists, because its size and pixel format become
    // the node's fixed format.
    Cast(std::unique_ptr<WlrCapture> capture, const OutputInfo& output, Frame first)
        : capture_(std::move(capture)), output_(output) {
        stopFd_ = eventfd(0, EFD_CLOEXEC);
        source_ = std::make_unique<PwVideoSource>(
            g_loop, g_core, "morvane-screencast-" + output.name, std::move(first));
    }
    // The order matters. The thread uses both capture_ and source_, so it is stopped and joined
    // before either is released, and stopFd_ is closed last because the capture polls it. A cast
    // whose start() failed has no thread to join.
    ~Cast() {
        if (thread_.joinable()) {
            const uint64_t one = 1;
            if (write(stopFd_, &one, sizeof one) < 0)
                std::perror("morvane-screencast-portal: eventfd");
            thread_.join();
        }
        source_.reset();
        capture_.reset();
        close(stopFd_);
    }
    // Blocks until the node has an id or the wait fails, and starts the capture thread only in the
    // first case. It returns SPA_ID_INVALID on failure.
    uint32_t start() {
        const uint32_t node = source_->waitForNodeId();
        if (node == SPA_ID_INVALID) return node;
        thread_ = std::thread([this] {
            for (;;) {
                Frame frame;
                // With true, the capture waits for a change of the output, so a still screen costs
                // no copies where the compositor supports this. Writing to stopFd_ ends that wait
                // with false and so ends the thread.
                if (!capture_->capture(output_.name, true, frame, stopFd_)) break;
                source_->push(std::move(frame));
            }
        });
        return node;
    }

private:
    std::unique_ptr<WlrCapture> capture_;
    OutputInfo output_;
    std::unique_ptr<PwVideoSource> source_;
    std::thread thread_;
    // An eventfd that only the destructor writes to. Nothing reads it, so once written it stays
    // readable and also stops a capture that begins later.
    int stopFd_ = -1;
};

// One portal session, exported on the bus at the path that the frontend chose. CreateSession()
// makes it, SelectSources() stores the choices in it, and Start() fills casts, which run until
// Close() or the object's destruction.
class SessionObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.Session")
    Q_PROPERTY(uint version READ version CONSTANT)
public:
    explicit SessionObject(QString path, QObject* parent)
        : QObject(parent), path_(std::move(path)) {}
    uint version() const { return 1; }
    QString path() const { return path_; }
    bool persist = false;
    bool multiple = false;
    // Comma-separated names from accepted restore data; empty when there were none, in which case
    // pick() goes on to its next choice.
    QString restoredOutputs;
    std::vector<std::unique_ptr<Cast>> casts;

public Q_SLOTS:
    void Close() {
        // Clearing the list joins the capture threads and removes their nodes before the object
        // leaves the bus. The deletion is deferred because this slot is itself being called on the
        // object.
        casts.clear();
        QDBusConnection::sessionBus().unregisterObject(path_);
        deleteLater();
    }
Q_SIGNALS:
    void Closed();

private:
    QString path_;
};

// Answers the portal frontend. Qt sends a slot's return value as the first reply value and its
// non-const reference parameters as further ones, so each call replies with a response code (0 for
// success, 2 for failure) and a results map.
class ScreenCastBackend : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.ScreenCast")
    Q_PROPERTY(uint AvailableSourceTypes READ availableSourceTypes CONSTANT)
    Q_PROPERTY(uint AvailableCursorModes READ availableCursorModes CONSTANT)
    Q_PROPERTY(uint version READ version CONSTANT)
public:
    uint availableSourceTypes() const { return 1; }  // monitors
    uint availableCursorModes() const { return 1; }  // hidden
    uint version() const { return 4; }

public Q_SLOTS:
    uint CreateSession(const QDBusObjectPath&, const QDBusObjectPath& sessionHandle, const QString&,
                       const QVariantMap&, QVariantMap& results) {
        const QString path = sessionHandle.path();
        auto* session = new SessionObject(path, this);
        // Registration fails, for example, when another object already holds the path; the session
        // is then dropped before it enters sessions_.
        if (!QDBusConnection::sessionBus().registerObject(
                path, session,
                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                    QDBusConnection::ExportAllProperties)) {
            delete session;
            return 2;
        }
        sessions_.insert(path, session);
        // The path is captured by value: when destroyed is emitted, the SessionObject part is
        // already gone and path() could not be called.
        connect(session, &QObject::destroyed, this, [this, path] { sessions_.remove(path); });
        results.insert(QStringLiteral("session_id"), path);
        return 0;
    }

    uint SelectSources(const QDBusObjectPath&, const QDBusObjectPath& sessionHandle, const QString&,
                       const QVariantMap& options, QVariantMap&) {
        SessionObject* session = sessions_.value(sessionHandle.path());
        if (!session) return 2;
        session->persist = options.value(QStringLiteral("persist_mode")).toUInt() != 0;
        session->multiple = options.value(QStringLiteral("multiple")).toBool();
        const QVariant restore = options.value(QStringLiteral("restore_data"));
        if (restore.isValid()) {
            RestoreData data;
            // A structure inside a variant arrives as an undecoded QDBusArgument. If it is
            // anything else, data keeps its empty vendor and fails the check below.
            if (restore.canConvert<QDBusArgument>()) restore.value<QDBusArgument>() >> data;
            if (data.vendor == QLatin1String(RestoreVendor) && data.version == RestoreVersion)
                session->restoredOutputs = data.data.variant().toString();
        }
        return 0;
    }

    // Runs on the Qt thread and blocks it while each node waits for its id; this works because
    // PipeWire has a thread of its own. Either every chosen output gets a stream or the call fails
    // and the session's casts are cleared.
    uint Start(const QDBusObjectPath&, const QDBusObjectPath& sessionHandle, const QString&,
               const QString&, const QVariantMap&, QVariantMap& results) {
        SessionObject* session = sessions_.value(sessionHandle.path());
        if (!session) return 2;
        try {
            // This temporary connection only lists the outputs and is closed at the end of the
            // statement.
            const std::vector<OutputInfo> outputs = WlrCapture().outputs();
            std::vector<OutputInfo> chosen = pick(outputs, session->restoredOutputs);
            if (chosen.empty()) return 2;
            // pick() returns the outputs from left to right, so the one kept is the leftmost of
            // those chosen.
            if (!session->multiple) chosen.resize(1);
            QList<PortalStream> streams;
            QStringList names;
            for (const OutputInfo& output : chosen) {
                // A connection of its own for each output's capture thread.
                auto capture = std::make_unique<WlrCapture>();
                Frame first;
                // With false, the capture does not wait for a change; on a still screen, waiting
                // would hold up the reply.
                if (!capture->capture(output.name, false, first)) {
                    session->casts.clear();
                    return 2;
                }
                // The cast is stored before it is started, so that clearing the list also removes
                // it when start() fails.
                session->casts.push_back(
                    std::make_unique<Cast>(std::move(capture), output, std::move(first)));
                const uint32_t node = session->casts.back()->start();
                if (node == SPA_ID_INVALID) {
                    session->casts.clear();
                    return 2;
                }
                PortalStream stream;
                stream.node = node;
                // Position and size are the output's logical ones; on a scaled output they differ
                // from the pixel size of the stream.
                stream.properties.insert(QStringLiteral("position"), QPoint(output.x, output.y));
                stream.properties.insert(QStringLiteral("size"),
                                         QSize(output.width, output.height));
                stream.properties.insert(QStringLiteral("source_type"), 1u);
                streams.append(stream);
                names.append(QString::fromStdString(output.name));
            }
            results.insert(QStringLiteral("streams"), QVariant::fromValue(streams));
            if (session->persist) {
                // Names are joined by commas, one of the separators of pick(): two outputs are
                // saved as "DP-1,HDMI-A-1" and found again by name.
                RestoreData restore{QString::fromLatin1(RestoreVendor), RestoreVersion,
                                    QDBusVariant(names.join(u','))};
                results.insert(QStringLiteral("restore_data"), QVariant::fromValue(restore));
                results.insert(QStringLiteral("persist_mode"), 2u);
            }
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "morvane-screencast-portal: %s\n", e.what());
            return 2;
        }
    }

private:
    // The outputs named by the first of the choices that names any, left to
    // right; the leftmost output when none does.
    static std::vector<OutputInfo> pick(std::vector<OutputInfo> outputs, const QString& restored) {
        std::sort(outputs.begin(), outputs.end(), [](const OutputInfo& a, const OutputInfo& b) {
            return std::make_pair(a.x, a.y) < std::make_pair(b.x, b.y);
        });
        // Earlier entries win. An empty entry yields no names and so matches nothing, which passes
        // the search on to the next.
        QStringList choices{restored};
        QFile file(qEnvironmentVariable("XDG_RUNTIME_DIR") +
                   QStringLiteral("/morvane-screencast-output"));
        choices.append(file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                                      : QString());
        choices.append(qEnvironmentVariable("MORVANE_SCREENCAST_OUTPUT"));
        for (const QString& choice : choices) {
            const QStringList names =
                choice.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
            std::vector<OutputInfo> chosen;
            // Going through the outputs and not the names keeps the order left to right and drops
            // unknown or repeated names: "DP-2 DP-1 DP-2" gives each output once, in screen order.
            for (const OutputInfo& output : outputs)
                if (names.contains(QStringLiteral("*")) ||
                    names.contains(QString::fromStdString(output.name)))
                    chosen.push_back(output);
            if (!chosen.empty()) return chosen;
        }
        // With no outputs at all the list stays empty, and Start() reports a failure.
        if (!outputs.empty()) outputs.resize(1);
        return outputs;
    }

    QMap<QString, SessionObject*> sessions_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // QtDBus can only marshal these types once they are registered, so this comes before any
    // object is exported.
    qDBusRegisterMetaType<PortalStream>();
    qDBusRegisterMetaType<QList<PortalStream>>();
    qDBusRegisterMetaType<RestoreData>();

    pw_init(&argc, &argv);
    g_loop = pw_thread_loop_new("morvane-screencast", nullptr);
    pw_context* context = pw_context_new(pw_thread_loop_get_loop(g_loop), nullptr, 0);
    // The context belongs to the loop and is used under its lock. The loop starts only after the
    // connection succeeded, and has to run before a PwVideoSource is made.
    pw_thread_loop_lock(g_loop);
    g_core = pw_context_connect(context, nullptr, 0);
    pw_thread_loop_unlock(g_loop);
    if (!g_core) {
        std::fprintf(stderr, "morvane-screencast-portal: cannot connect to PipeWire\n");
        return 1;
    }
    pw_thread_loop_start(g_loop);

    ScreenCastBackend backend;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is registered before the name, so a caller that sees the name appear finds the
    // object in place.
    if (!bus.registerObject(
            QString::fromLatin1(ObjectPath), &backend,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) ||
        !bus.registerService(QString::fromLatin1(BusName))) {
        std::fprintf(stderr, "morvane-screencast-portal: cannot register on the session bus\n");
        return 1;
    }
    const int rc = app.exec();
    pw_thread_loop_stop(g_loop);
    return rc;
}

#include "ScreenCastPortal.moc"
