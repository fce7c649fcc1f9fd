// The desktop portal's ScreenCast interface in a real headless Wayland session
// (scripts/with-wayland.sh): a known picture is shown on an output with
// swaybg, a screen cast of that output is asked for over D-Bus as an
// application asks for it, and a frame received from the PipeWire node the
// portal hands out must show the picture's pixels.
#include <gtest/gtest.h>
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <string>
#include <vector>

namespace {

// Checks end to end that a cast of one output delivers exactly the pixels that output displays,
// and that a restore token selects the same output again. startCast drives three portal calls in
// turn through PortalRequest and returns a Cast, whose node and session the streaming test uses to
// open a remote and feed a FrameReceiver. The session's output list ties everything together: an
// output's index there seeds its picture and gives its expected position. Which output is cast is
// decided by a file in the runtime directory, so nameOutput has to run before startCast.
constexpr int OutputWidth = 1280;  // with-wayland.sh's default output size
constexpr int OutputHeight = 720;
constexpr int PictureWidth = 320;
constexpr int PictureHeight = 240;

// An unset or blank variable gives an empty list. The order matters, as callers take an output's
// index as its place in the row from left to right.
std::vector<std::string> sessionOutputs() {
    std::vector<std::string> names;
    for (const QString& name :
         qEnvironmentVariable("MORVANE_WAYLAND_OUTPUTS").split(u' ', Qt::SkipEmptyParts))
        names.push_back(name.toStdString());
    return names;
}

// A picture that no two outputs share: coloured blocks over a gradient.
cv::Mat makePicture(int seed) {
    cv::Mat picture(PictureHeight, PictureWidth, CV_8UC3);
    // Blue grows with x and green with y, while red is fixed by the seed: seeds 0, 1, 2 and 3 give
    // 0, 97, 194 and 291 & 255 = 35. A picture shown shifted or on the wrong output therefore
    // differs.
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x)
            picture.at<cv::Vec3b>(y, x) =
                cv::Vec3b(uchar(x * 255 / PictureWidth), uchar(y * 255 / PictureHeight),
                          uchar((seed * 97) & 255));
    // Seeding from the argument alone makes the function repeatable: the suite writes
    // makePicture(i) to disk, and the test later calls it again to get the same pixels for
    // comparison.
    cv::RNG rng(uint64_t(1000 + seed));
    for (int i = 0; i < 12; ++i) {
        const cv::Point a(rng.uniform(0, PictureWidth), rng.uniform(0, PictureHeight));
        // The far corner may lie outside the picture, for example x = 319 + 79; cv::rectangle
        // clips it.
        const cv::Point b(a.x + rng.uniform(8, 80), a.y + rng.uniform(8, 60));
        cv::rectangle(picture, a, b,
                      cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)),
                      cv::FILLED);
    }
    return picture;
}

// One element of the "streams" array in the Start results: the PipeWire node id, then a map that
// startCast reads position and size from.
struct PortalStream {
    uint node = 0;
    QVariantMap properties;
};

// Lets QtDBus's list operator demarshal a QList<PortalStream>. The fields must be read in the
// order they have on the wire, node before properties.
const QDBusArgument& operator>>(const QDBusArgument& arg, PortalStream& stream) {
    arg.beginStructure();
    arg >> stream.node >> stream.properties;
    arg.endStructure();
    return arg;
}

// Calls one request-style method of the portal and waits for its Response.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    // Returns the response code and the results; code -1: no response.
    static std::pair<int, QVariantMap> call(const QString& method, QVariantList args,
                                            const QString& token) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The portal derives the request's object path from the caller's unique bus name, without
        // its colon and with dots turned to underscores: ":1.42" and token "createt0" end in
        // "request/1_42/createt0". The token must equal the handle_token inside args, or the
        // Response arrives on another path.
        QString sender = bus.baseService().mid(1);
        sender.replace(u'.', u'_');
        const QString path =
            QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        PortalRequest request;
        // Subscribing comes before the method call because the portal may respond at once, and a
        // signal sent before the match exists would be lost.
        bus.connect(QStringLiteral("org.freedesktop.portal.Desktop"), path,
                    QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                    &request, SLOT(response(uint, QVariantMap)));
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"),
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.ScreenCast"), method);
        message.setArguments(args);
        const QDBusMessage reply = bus.call(message);
        if (reply.type() == QDBusMessage::ErrorMessage) {
            ADD_FAILURE() << method.toStdString() << ": " << reply.errorMessage().toStdString();
            return {-1, {}};
        }
        // A quit() before exec() has no effect on that exec(), so an answer that has already been
        // delivered must skip the loop, which would otherwise run until the timeout.
        if (!request.answered_) {
            // After 60 seconds the timer ends the loop just as a response does; answered_ is then
            // still false, and the caller gets -1.
            QTimer::singleShot(60000, &request.loop_, &QEventLoop::quit);
            request.loop_.exec();
        }
        return {request.answered_ ? int(request.code_) : -1, request.results_};
    }

private Q_SLOTS:
    void response(uint code, const QVariantMap& results) {
        answered_ = true;
        code_ = code;
        results_ = results;
        loop_.quit();
    }

private:
    QEventLoop loop_;
    // Needed beside code_, whose initial 0 is also the code for success.
    bool answered_ = false;
    uint code_ = 0;
    QVariantMap results_;
};

// Receives frames of one PipeWire video node over a remote opened by the
// portal; every frame is converted to 8-bit BGR.
class FrameReceiver {
public:
    // Takes over remoteFd: PipeWire closes it on disconnect or when connecting fails. If no
    // connection is made, stream_ stays null and connected() reports it.
    FrameReceiver(int remoteFd, uint32_t node) {
        loop_ = pw_thread_loop_new("morvane-test-receiver", nullptr);
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        pw_thread_loop_start(loop_);
        // The loop's thread is already running, so the connection and stream may be touched from
        // here only under the loop lock.
        pw_thread_loop_lock(loop_);
        core_ = pw_context_connect_fd(context_, remoteFd, nullptr, 0);
        if (core_) {
            stream_ =
                pw_stream_new(core_, "morvane-test-receiver",
                              pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
            // The listener keeps a pointer to this table, so it must outlive the constructor;
            // being static, one table serves every receiver. The callbacks capture nothing and
            // find their object through the data pointer, which is this.
            static const pw_stream_events events = [] {
                pw_stream_events e{};
                e.version = PW_VERSION_STREAM_EVENTS;
                e.param_changed = [](void* data, uint32_t id, const spa_pod* param) {
                    auto* self = static_cast<FrameReceiver*>(data);
                    // A null param means the format was cleared; the last parsed one is then kept.
                    if (id == SPA_PARAM_Format && param)
                        spa_format_video_raw_parse(param, &self->format_);
                };
                e.process = [](void* data) { static_cast<FrameReceiver*>(data)->process(); };
                return e;
            }();
            pw_stream_add_listener(stream_, &listener_, &events, this);
            // The built format lives inside storage, so params[0] is valid only as long as this
            // array, which must last until pw_stream_connect returns.
            uint8_t storage[1024];
            spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
            spa_rectangle minSize = SPA_RECTANGLE(1, 1), maxSize = SPA_RECTANGLE(16384, 16384);
            spa_rectangle defSize = SPA_RECTANGLE(OutputWidth, OutputHeight);
            spa_fraction rate0 = SPA_FRACTION(0, 1), rateMax = SPA_FRACTION(1000, 1);
            // The first BGRx is the default and the next four ids are the alternatives, hence the
            // count of 5. All have four bytes per pixel, which process() relies on; adding a
            // format of another layout means changing the conversion there.
            const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
                SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
                SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                                       SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_BGRA,
                                       SPA_VIDEO_FORMAT_RGBA),
                SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defSize, &minSize, &maxSize),
                SPA_FORMAT_VIDEO_framerate,
                SPA_POD_CHOICE_RANGE_Fraction(&rate0, &rate0, &rateMax)))};
            // MAP_BUFFERS makes PipeWire map the frame memory, so that process() finds a readable
            // pointer in data. As RT_PROCESS is not requested, process() runs on the loop's
            // thread, like param_changed.
            pw_stream_connect(
                stream_, PW_DIRECTION_INPUT, node,
                pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params,
                1);
        }
        pw_thread_loop_unlock(loop_);
    }
    ~FrameReceiver() {
        // Teardown runs from the dependent object to its owner: stream, core, context, loop. The
        // lock is released before the stop, which joins the thread and would deadlock if that
        // thread were waiting for it. Once stopped, no callback can run.
        pw_thread_loop_lock(loop_);
        if (stream_) pw_stream_destroy(stream_);
        if (core_) pw_core_disconnect(core_);
        pw_thread_loop_unlock(loop_);
        pw_thread_loop_stop(loop_);
        pw_context_destroy(context_);
        pw_thread_loop_destroy(loop_);
    }

    bool connected() const { return core_ && stream_; }

    // Waits for a frame newer than the one returned last; empty when none
    // came within the wait.
    cv::Mat next(std::chrono::seconds wait) {
        std::unique_lock lock(mutex_);
        // Returns at once if a frame came since the last call. Frames in between are skipped: with
        // count_ 5 and returned_ 2, the fifth is returned and returned_ becomes 5. A timeout
        // leaves both unchanged.
        if (!cond_.wait_for(lock, wait, [&] { return count_ > returned_; })) return {};
        returned_ = count_;
        return latest_.clone();
    }

private:
    void process() {
        // Every buffer dequeued here is queued again below, also when its content is skipped;
        // otherwise the stream would run out of buffers.
        pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
        if (!buffer) return;
        const spa_data& d = buffer->buffer->datas[0];
        const int w = int(format_.size.width), h = int(format_.size.height);
        // Skips buffers that are not mapped, that come before a format is known, or that carry no
        // bytes.
        if (d.data && w > 0 && h > 0 && d.chunk->size > 0) {
            // Without a usable stride the rows are taken as tightly packed: 1280 pixels give 5120
            // bytes.
            const int stride = d.chunk->stride > 0 ? d.chunk->stride : w * 4;
            // Wraps the mapped memory without copying, so the conversion has to finish before the
            // buffer is queued back.
            const cv::Mat raw(h, w, CV_8UC4, static_cast<uint8_t*>(d.data) + d.chunk->offset,
                              size_t(stride));
            cv::Mat bgr;
            // The fourth byte is dropped either way, so the x formats can share the conversions of
            // their alpha counterparts.
            const bool rgb =
                format_.format == SPA_VIDEO_FORMAT_RGBx || format_.format == SPA_VIDEO_FORMAT_RGBA;
            cv::cvtColor(raw, bgr, rgb ? cv::COLOR_RGBA2BGR : cv::COLOR_BGRA2BGR);
            std::lock_guard lock(mutex_);
            latest_ = bgr;
            ++count_;
            cond_.notify_all();
        }
        pw_stream_queue_buffer(stream_, buffer);
    }

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook listener_{};
    spa_video_info_raw format_{};
    // Guards latest_, count_ and returned_, which the loop's thread and the test's thread share.
    // format_ needs no lock, as only callbacks on the loop's thread use it.
    std::mutex mutex_;
    std::condition_variable cond_;
    cv::Mat latest_;
    uint64_t count_ = 0;
    uint64_t returned_ = 0;
};

// The steps of an application's screen cast up to Start; empty (with the
// failure reported) when a step failed.
struct Cast {
    QDBusObjectPath session;
    PortalStream stream;
    QPoint position;
    QSize size;
    QVariantMap startResults;
};

void closeSession(const QDBusObjectPath& session) {
    QDBusMessage close = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), session.path(),
        QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close"));
    QDBusConnection::sessionBus().call(close);
}

// The suffix keeps request and session tokens apart between casts on one bus connection: "t0"
// gives createt0, sessiont0, selectt0 and startt0. Checks here are EXPECT with an explicit return,
// since ASSERT works only in functions returning void.
std::optional<Cast> startCast(const QString& suffix, const QVariantMap& selectOptions) {
    auto [code, results] = PortalRequest::call(
        QStringLiteral("CreateSession"),
        {QVariantMap{{QStringLiteral("handle_token"), QStringLiteral("create") + suffix},
                     {QStringLiteral("session_handle_token"), QStringLiteral("session") + suffix}}},
        QStringLiteral("create") + suffix);
    EXPECT_EQ(code, 0) << "CreateSession";
    Cast cast;
    // The handle arrives as a string but is passed on as an object path, hence the conversion. A
    // missing entry becomes an empty path and ends the cast.
    cast.session = QDBusObjectPath(results.value(QStringLiteral("session_handle")).toString());
    if (code != 0 || cast.session.path().isEmpty()) return std::nullopt;

    // The caller's options go in first, so the three keys set below win over any of the same name.
    QVariantMap options = selectOptions;
    options.insert(QStringLiteral("handle_token"), QStringLiteral("select") + suffix);
    options.insert(QStringLiteral("types"), 1u);
    options.insert(QStringLiteral("multiple"), false);
    std::tie(code, results) = PortalRequest::call(QStringLiteral("SelectSources"),
                                                  {QVariant::fromValue(cast.session), options},
                                                  QStringLiteral("select") + suffix);
    EXPECT_EQ(code, 0) << "SelectSources";
    if (code != 0) return std::nullopt;

    std::tie(code, results) = PortalRequest::call(
        QStringLiteral("Start"),
        {QVariant::fromValue(cast.session), QString(),
         QVariantMap{{QStringLiteral("handle_token"), QStringLiteral("start") + suffix}}},
        QStringLiteral("start") + suffix);
    EXPECT_EQ(code, 0) << "Start";
    if (code != 0) return std::nullopt;
    QList<PortalStream> streams;
    // The array arrives as a still marshalled QDBusArgument, which the operator for PortalStream
    // unpacks element by element.
    results.value(QStringLiteral("streams")).value<QDBusArgument>() >> streams;
    EXPECT_EQ(streams.size(), 1);
    if (streams.size() != 1) return std::nullopt;
    cast.stream = streams.front();
    cast.stream.properties.value(QStringLiteral("position")).value<QDBusArgument>() >>
        cast.position;
    cast.stream.properties.value(QStringLiteral("size")).value<QDBusArgument>() >> cast.size;
    cast.startResults = results;
    return cast;
}

// The test's backend streams the output named in this file.
void nameOutput(const std::string& name) {
    // The QFile is closed, and so flushed, when the function returns; the name is on disk before
    // the caller starts a cast.
    QFile choice(qEnvironmentVariable("XDG_RUNTIME_DIR") +
                 QStringLiteral("/morvane-screencast-output"));
    ASSERT_TRUE(choice.open(QIODevice::WriteOnly | QIODevice::Truncate));
    choice.write(QByteArray::fromStdString(name));
}

class PortalScreenCastTest : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() {
        // QCoreApplication keeps references to argc and argv, so they must live as long as it
        // does. The application is not deleted at teardown, which lets a later suite find and
        // reuse it.
        static int argc = 1;
        static char name[] = "PortalScreenCastTest";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) app_ = new QCoreApplication(argc, argv);
        qDBusRegisterMetaType<QVariantMap>();
        pw_init(nullptr, nullptr);
        dir_ = new QTemporaryDir;
        // Every output shows a picture of its own.
        const std::vector<std::string> outputs = sessionOutputs();
        for (size_t i = 0; i < outputs.size(); ++i) {
            const QString file = dir_->filePath(QStringLiteral("picture-%1.png").arg(i));
            // PNG is lossless, so the test can demand exact equality.
            cv::imwrite(file.toStdString(), makePicture(int(i)));
            auto* swaybg = new QProcess;
            // Mode "center" shows the picture unscaled in the middle of the output, which the
            // test's comparison rectangle assumes.
            swaybg->start(
                QStringLiteral("swaybg"),
                {QStringLiteral("-o"), QString::fromStdString(outputs[i]), QStringLiteral("-i"),
                 file, QStringLiteral("-m"), QStringLiteral("center"), QStringLiteral("-c"),
                 QStringLiteral("#203040")});
            swaybgs_.push_back(swaybg);
        }
    }
    static void TearDownTestSuite() {
        // The processes end before the directory holding their pictures is removed.
        for (QProcess* swaybg : swaybgs_) {
            swaybg->terminate();
            swaybg->waitForFinished();
            delete swaybg;
        }
        swaybgs_.clear();
        delete dir_;
        pw_deinit();
    }

    static inline QCoreApplication* app_ = nullptr;
    static inline QTemporaryDir* dir_ = nullptr;
    static inline std::vector<QProcess*> swaybgs_;
};

TEST_P(PortalScreenCastTest, StreamShowsTheNamedOutput) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    const std::vector<std::string> outputs = sessionOutputs();
    // This index yields the token suffix, the expected x position (index 1 is at 1280) and the
    // picture's seed.
    const auto index = int(std::find(outputs.begin(), outputs.end(), GetParam()) - outputs.begin());
    for (QProcess* swaybg : swaybgs_)
        ASSERT_TRUE(swaybg->state() != QProcess::NotRunning) << "swaybg did not start";

    nameOutput(GetParam());

    const std::optional<Cast> cast = startCast(QStringLiteral("t%1").arg(index), {});
    ASSERT_TRUE(cast);
    const QDBusObjectPath session = cast->session;
    const PortalStream stream = cast->stream;
    EXPECT_EQ(cast->position, QPoint(index * OutputWidth, 0));
    EXPECT_EQ(cast->size, QSize(OutputWidth, OutputHeight));

    QDBusMessage open = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.ScreenCast"), QStringLiteral("OpenPipeWireRemote"));
    open.setArguments({QVariant::fromValue(session), QVariantMap()});
    const QDBusReply<QDBusUnixFileDescriptor> remote = QDBusConnection::sessionBus().call(open);
    ASSERT_TRUE(remote.isValid()) << remote.error().message().toStdString();

    // The reply's descriptor object closes its own descriptor, and PipeWire closes the one it is
    // given, so each needs a separate one.
    FrameReceiver receiver(dup(remote.value().fileDescriptor()), stream.node);
    ASSERT_TRUE(receiver.connected());

    // The picture may reach the screen after the first frame; frames follow
    // every change, so wait for the one that shows it.
    const cv::Mat picture = makePicture(index);
    // The centred picture's place: x = (1280 - 320) / 2 = 480, y = (720 - 240) / 2 = 240.
    const cv::Rect where((OutputWidth - PictureWidth) / 2, (OutputHeight - PictureHeight) / 2,
                         PictureWidth, PictureHeight);
    double bestDifference = -1;
    // A wait without a frame also uses up an attempt, so a silent stream ends after 20 times 3
    // seconds.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const cv::Mat frame = receiver.next(std::chrono::seconds(3));
        if (frame.empty()) continue;
        ASSERT_EQ(frame.size(), cv::Size(OutputWidth, OutputHeight));
        // The largest difference in any channel of any pixel; 0 means that the whole picture
        // matches exactly.
        const double difference = cv::norm(frame(where), picture, cv::NORM_INF);
        if (bestDifference < 0 || difference < bestDifference) bestDifference = difference;
        if (difference == 0) break;
    }
    EXPECT_EQ(bestDifference, 0) << "no frame showed the picture (-1: no frame at all)";

    closeSession(session);
}

INSTANTIATE_TEST_SUITE_P(Outputs, PortalScreenCastTest, ::testing::ValuesIn(sessionOutputs()),
                         [](const auto& info) {
                             std::string name = info.param;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names: "HEADLESS-1" becomes "HEADLESS_1".
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });
// With no outputs listed, the suite has no parameters, which GoogleTest would otherwise report as
// a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PortalScreenCastTest);

// A cast started with persist_mode hands out a restore token; a later cast
// with that token gets the same output back, whatever would be chosen now.
TEST(PortalRestoreTest, RestoreTokenBringsBackTheSameOutput) {
    const std::vector<std::string> outputs = sessionOutputs();
    ASSERT_FALSE(outputs.empty());
    static int argc = 1;
    static char name[] = "PortalRestoreTest";
    static char* argv[] = {name, nullptr};
    // Creates the application when this test runs without the suite above.
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);

    // The first cast is of the last output and the second names the first one, so only the token
    // can lead back. This distinguishes anything only with two or more outputs.
    nameOutput(outputs.back());
    const std::optional<Cast> first =
        startCast(QStringLiteral("r1"), {{QStringLiteral("persist_mode"), 2u}});
    ASSERT_TRUE(first);
    const QString token = first->startResults.value(QStringLiteral("restore_token")).toString();
    closeSession(first->session);
    ASSERT_FALSE(token.isEmpty());

    nameOutput(outputs.front());
    const std::optional<Cast> second =
        startCast(QStringLiteral("r2"),
                  {{QStringLiteral("persist_mode"), 2u}, {QStringLiteral("restore_token"), token}});
    ASSERT_TRUE(second);
    closeSession(second->session);
    EXPECT_EQ(second->position, first->position);
    // Also pins the place itself: with two outputs, the last is at (1280, 0).
    EXPECT_EQ(second->position, QPoint(int(outputs.size() - 1) * OutputWidth, 0));
}

}  // namespace

#include "PortalScreenCastTest.moc"
