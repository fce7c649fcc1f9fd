/*
 * Receives the streams of a screen cast over PipeWire and puts them together into a BGR picture of
 * a desktop rectangle. Connecting opens the remote and one stream per entry of the list; from then
 * on PipeWire's own thread runs the callbacks, which agree on a format, convert each buffer into
 * its stream's picture and raise a count shared by all streams. A caller waits for the count to
 * pass the last one it saw, then copies the part it wants. The mutex guards pictures, count, loss
 * reason and wake flag, while the PipeWire objects are used under the thread loop's lock.
 */
#include "capture/PipeWireFrames.h"

#include <fcntl.h>
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>

// The PipeWire objects of one connection. A pointer stays null until its object is made, which is
// how disconnect knows how far a failed connect got.
struct TPipeWireFrames::Loop {
    pw_thread_loop* thread = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    spa_hook coreListener{};
    pw_registry* registry = nullptr;  // tells when a stream's node goes away
    spa_hook registryListener{};
    bool closing = false;  // set before the streams are destroyed: their end is no loss
};

// Its address is given to PipeWire as the callbacks' data, so it is held by unique_ptr (a growing
// vector does not move it) and has to outlive its pw_stream.
struct TPipeWireFrames::Stream {
    TPipeWireFrames* owner = nullptr;
    TPortalScreenCast::Stream where;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    spa_video_info_raw format{};  // PipeWire thread only
    cv::Mat picture;              // BGR, the buffer's size; under owner->mutex
};

namespace {

void initPipeWire() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// The layouts a stream may use; each is 4 bytes a pixel.
enum class Layout { Unknown, Bgrx, Rgbx, Xrgb, Xbgr };

// Alpha is treated like padding: the picture keeps only the three colour channels.
Layout layoutOf(uint32_t format) {
    switch (format) {
        case SPA_VIDEO_FORMAT_BGRx:
        case SPA_VIDEO_FORMAT_BGRA:
            return Layout::Bgrx;
        case SPA_VIDEO_FORMAT_RGBx:
        case SPA_VIDEO_FORMAT_RGBA:
            return Layout::Rgbx;
        case SPA_VIDEO_FORMAT_xRGB:
        case SPA_VIDEO_FORMAT_ARGB:
            return Layout::Xrgb;
        case SPA_VIDEO_FORMAT_xBGR:
        case SPA_VIDEO_FORMAT_ABGR:
            return Layout::Xbgr;
        default:
            return Layout::Unknown;
    }
}

void toBgr(const cv::Mat& raw, Layout layout, cv::Mat& bgr) {
    switch (layout) {
        case Layout::Bgrx:
            cv::cvtColor(raw, bgr, cv::COLOR_BGRA2BGR);
            break;
        case Layout::Rgbx:
            cv::cvtColor(raw, bgr, cv::COLOR_RGBA2BGR);
            break;
        case Layout::Xrgb:
        case Layout::Xbgr: {
            bgr.create(raw.rows, raw.cols, CV_8UC3);
            // Byte 0 is the padding; xRGB holds R, G, B in bytes 1 to 3, xBGR B, G, R.
            const int xrgb[] = {3, 0, 2, 1, 1, 2};
            const int xbgr[] = {1, 0, 2, 1, 3, 2};
            // The arrays are pairs of source and target channel. For xRGB, 3 to 0, 2 to 1 and 1 to
            // 2 put B, G, R in order.
            cv::mixChannels(&raw, 1, &bgr, 1, layout == Layout::Xrgb ? xrgb : xbgr, 3);
            break;
        }
        case Layout::Unknown:
            break;
    }
}

}  // namespace

// The PipeWire thread's callbacks; friends of TPipeWireFrames through this name.
struct StreamCallbacks {
    static void coreError(void* data, uint32_t id, int /*seq*/, int res, const char* message) {
        auto* self = static_cast<TPipeWireFrames*>(data);
        // Errors of other objects on the connection are passed over here; only one on the core
        // itself means the connection is lost. res is a negative errno, hence -res.
        if (id == PW_ID_CORE && !self->loop->closing)
            self->markLost(std::string("lost the PipeWire connection (") +
                           (message ? message : "") + ", " + std::strerror(-res) + ")");
    }

    // The node of a stream went away: the portal ended the cast (the user stopped
    // sharing, the portal or its backend went away).
    static void globalRemoved(void* data, uint32_t id) {
        auto* self = static_cast<TPipeWireFrames*>(data);
        if (self->loop->closing) return;
        // The registry reports every object that goes away, so the id is compared with our own
        // nodes. The list is stable here: connect fills it under the loop's lock, and disconnect
        // clears it after the thread has stopped.
        for (const auto& s : self->streams)
            if (s->where.node == id)
                self->markLost("the screen cast ended (its PipeWire node " + std::to_string(id) +
                               " went away)");
    }

    static void stateChanged(void* data, pw_stream_state old, pw_stream_state state,
                             const char* error) {
        auto* s = static_cast<TPipeWireFrames::Stream*>(data);
        if (s->owner->loop->closing) return;
        if (state == PW_STREAM_STATE_ERROR)
            s->owner->markLost(std::string("the screen cast's PipeWire stream failed: ") +
                               (error ? error : "no reason given"));
        else if (state == PW_STREAM_STATE_UNCONNECTED && old != PW_STREAM_STATE_UNCONNECTED &&
                 old != PW_STREAM_STATE_CONNECTING)
            s->owner->markLost("the screen cast's PipeWire stream ended");
    }

    static void paramChanged(void* data, uint32_t id, const spa_pod* param) {
        auto* s = static_cast<TPipeWireFrames::Stream*>(data);
        // A null param takes the format away; the last one is kept until a new one comes.
        if (id != SPA_PARAM_Format || !param) return;
        spa_video_info_raw format{};
        if (spa_format_video_raw_parse(param, &format) < 0) return;
        // Kept for process, since the buffers themselves do not tell their size or layout.
        s->format = format;
        // Buffers we can read with the processor: shared memory, never DMA-BUF.
        uint8_t storage[256];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
        const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))))};
        pw_stream_update_params(s->stream, params, 1);
    }

    // Turns the dequeued buffer into the stream's picture. Every buffer taken has to be queued
    // again, also one that is not used, or the stream runs out of them; so the checks skip the
    // conversion instead of returning.
    static void process(void* data) {
        auto* s = static_cast<TPipeWireFrames::Stream*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(s->stream);
        if (!buffer) return;
        // The layouts accepted are packed, so the first data block holds the whole picture.
        const spa_data& d = buffer->buffer->datas[0];
        const int w = static_cast<int>(s->format.size.width);
        const int h = static_cast<int>(s->format.size.height);
        const Layout layout = layoutOf(s->format.format);
        // An empty chunk is a buffer without a new picture (a cursor-only update).
        if (d.data && d.chunk && w > 0 && h > 0 && layout != Layout::Unknown && d.chunk->size > 0 &&
            !(d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED)) {
            // Without a stated stride the rows are taken as tightly packed: 1920 pixels make 7680
            // bytes.
            const size_t stride = d.chunk->stride > 0 ? static_cast<size_t>(d.chunk->stride)
                                                      : static_cast<size_t>(w) * 4;
            // The max keeps a maxsize of 0 from being a division by zero.
            const size_t offset = d.chunk->offset % std::max<uint32_t>(d.maxsize, 1);
            // The last row needs only its pixels, not a full stride: 1920 x 1080 with a stride of
            // 7744 needs 7744 * 1079 + 7680 = 8363456 bytes, not 8363520.
            const size_t needed =
                offset + stride * static_cast<size_t>(h - 1) + static_cast<size_t>(w) * 4;
            if (stride >= static_cast<size_t>(w) * 4 && needed <= d.maxsize) {
                // Only a view of the mapped buffer, so the conversion has to be done before the
                // buffer is queued again.
                const cv::Mat raw(h, w, CV_8UC4, static_cast<uint8_t*>(d.data) + offset, stride);
                TPipeWireFrames* owner = s->owner;
                {
                    // Held through the conversion, so that picture() cannot copy a half-written
                    // frame and the count rises together with the picture it stands for.
                    std::lock_guard lock(owner->mutex);
                    toBgr(raw, layout, s->picture);
                    ++owner->count;
                }
                owner->changed.notify_all();
            }
        }
        pw_stream_queue_buffer(s->stream, buffer);
    }
};

TPipeWireFrames::TPipeWireFrames() : loop(std::make_unique<Loop>()) {}

TPipeWireFrames::~TPipeWireFrames() { disconnect(); }

// Drops any earlier connection first. On failure why is set and everything made so far is torn
// down by disconnect. The count is not reset, so a number a caller holds from before stays
// comparable.
bool TPipeWireFrames::connect(int remoteFd, const std::vector<TPortalScreenCast::Stream>& list,
                              std::string& why) {
    disconnect();
    initPipeWire();
    loop = std::make_unique<Loop>();
    loop->thread = pw_thread_loop_new("morvane-capture", nullptr);
    if (!loop->thread) {
        why = "cannot start PipeWire's thread";
        return false;
    }
    loop->context = pw_context_new(pw_thread_loop_get_loop(loop->thread), nullptr, 0);
    if (!loop->context || pw_thread_loop_start(loop->thread) < 0) {
        why = "cannot set PipeWire up";
        disconnect();
        return false;
    }
    // pw_context_connect_fd takes the descriptor over.
    const int fd = fcntl(remoteFd, F_DUPFD_CLOEXEC, 3);
    // The thread is already running, so the core, registry and streams are set up under its lock.
    pw_thread_loop_lock(loop->thread);
    loop->core = fd >= 0 ? pw_context_connect_fd(loop->context, fd, nullptr, 0) : nullptr;
    if (!loop->core) {
        if (fd >= 0) ::close(fd);
        // Unlocked before disconnect, which waits for the thread to end; holding the lock there
        // would block both.
        pw_thread_loop_unlock(loop->thread);
        why = "cannot connect to the screen cast's PipeWire remote";
        disconnect();
        return false;
    }
    // Static because a listener keeps the pointer to its table, not a copy.
    static const pw_core_events coreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.error = &StreamCallbacks::coreError;
        return e;
    }();
    pw_core_add_listener(loop->core, &loop->coreListener, &coreEvents, this);
    static const pw_registry_events registryEvents = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global_remove = &StreamCallbacks::globalRemoved;
        return e;
    }();
    loop->registry = pw_core_get_registry(loop->core, PW_VERSION_REGISTRY, 0);
    // Without a registry the cast still runs; only the notice of a node going away is missing.
    if (loop->registry)
        pw_registry_add_listener(loop->registry, &loop->registryListener, &registryEvents, this);

    static const pw_stream_events streamEvents = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = &StreamCallbacks::stateChanged;
        e.param_changed = &StreamCallbacks::paramChanged;
        e.process = &StreamCallbacks::process;
        return e;
    }();
    bool ok = true;
    for (const TPortalScreenCast::Stream& where : list) {
        auto s = std::make_unique<Stream>();
        s->owner = this;
        s->where = where;
        s->stream =
            pw_stream_new(loop->core, "morvane-capture",
                          pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                            "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        if (!s->stream) {
            ok = false;
            break;
        }
        // Added before the stream connects, so that no state or format event is missed.
        pw_stream_add_listener(s->stream, &s->listener, &streamEvents, s.get());
        uint8_t storage[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
        spa_rectangle minSize = SPA_RECTANGLE(1, 1), maxSize = SPA_RECTANGLE(16384, 16384);
        // Only the preferred size; the range accepts others. The max covers a portal that gave no
        // size, as 0 would lie below the minimum.
        spa_rectangle defSize = SPA_RECTANGLE(static_cast<uint32_t>(std::max(1, where.width)),
                                              static_cast<uint32_t>(std::max(1, where.height)));
        spa_fraction rate0 = SPA_FRACTION(0, 1), rateMax = SPA_FRACTION(1000, 1);
        // The first of the nine formats is the default, the eight after it are the choices, and
        // layoutOf knows each of them. A rate of 0/1 stands for a variable frame rate.
        const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
            SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(
                9, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_RGBx,
                SPA_VIDEO_FORMAT_xRGB, SPA_VIDEO_FORMAT_xBGR, SPA_VIDEO_FORMAT_BGRA,
                SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_ARGB, SPA_VIDEO_FORMAT_ABGR),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defSize, &minSize, &maxSize),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate0, &rate0, &rateMax)))};
        // MAP_BUFFERS is what gives process a data pointer to read. PW_STREAM_FLAG_RT_PROCESS is
        // not asked for, so process runs on the loop's thread, where it may wait for the mutex.
        if (pw_stream_connect(s->stream, PW_DIRECTION_INPUT, where.node,
                              static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT |
                                                           PW_STREAM_FLAG_MAP_BUFFERS),
                              params, 1) < 0)
            ok = false;
        // Stored even when connecting failed, so that disconnect destroys the stream.
        streams.push_back(std::move(s));
        if (!ok) break;
    }
    pw_thread_loop_unlock(loop->thread);
    if (!ok) {
        why = "cannot receive the screen cast's PipeWire stream";
        disconnect();
        return false;
    }
    // The streams are only asked for by now; format and first pictures arrive later through the
    // callbacks.
    return true;
}

// Undoes connect from whatever stage it reached, and does no harm when nothing is connected. Not
// to be called from a PipeWire callback, since it waits for that thread to end.
void TPipeWireFrames::disconnect() {
    if (!loop) return;
    if (loop->thread) {
        pw_thread_loop_lock(loop->thread);
        // Destroying a stream changes its state, which stateChanged would otherwise report as a
        // loss.
        loop->closing = true;
        // Streams and registry live on the core's connection, so they go before it.
        for (auto& s : streams)
            if (s->stream) pw_stream_destroy(s->stream);
        if (loop->registry) {
            spa_hook_remove(&loop->registryListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(loop->registry));
        }
        if (loop->core) {
            spa_hook_remove(&loop->coreListener);
            pw_core_disconnect(loop->core);
        }
        // The thread needs the lock to finish, so it is released before the stop.
        pw_thread_loop_unlock(loop->thread);
        pw_thread_loop_stop(loop->thread);
    }
    // Only now is no callback left that could use a Stream. The context goes before the loop it
    // runs on.
    streams.clear();
    if (loop->context) pw_context_destroy(loop->context);
    if (loop->thread) pw_thread_loop_destroy(loop->thread);
    // A fresh Loop has null pointers and closing false again, ready for the next connect.
    loop = std::make_unique<Loop>();
}

void TPipeWireFrames::markLost(const std::string& why) {
    {
        std::lock_guard lock(mutex);
        // The first reason stays; one broken connection can raise several errors in a row.
        if (lostWhy.empty()) lostWhy = why;
    }
    changed.notify_all();
}

// Empty while nothing has been lost.
std::string TPipeWireFrames::lost() const {
    std::lock_guard lock(mutex);
    return lostWhy;
}

// waitForNew leaves woken set: a wake that comes before the wait is not missed, and later waits
// return at once too.
void TPipeWireFrames::wake() {
    {
        std::lock_guard lock(mutex);
        woken = true;
    }
    changed.notify_all();
}

// seen is the number picture() returned. The condition is tested before sleeping, so a frame that
// came between the two calls counts. False means a timeout, a loss or a wake; a negative timeout
// is taken as 0.
bool TPipeWireFrames::waitForNew(uint64_t seen, int timeoutMs) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                     [&] { return count > seen || !lostWhy.empty() || woken; });
    return count > seen;
}

// Fills out with the desktop rectangle rect. An out of the right size and type is reused, so
// pixels that no stream covers keep what they held; a new one starts black.
uint64_t TPipeWireFrames::picture(const cv::Rect& rect, cv::Mat& out, bool& complete) {
    if (out.rows != rect.height || out.cols != rect.width || out.type() != CV_8UC3)
        out = cv::Mat::zeros(rect.height, rect.width, CV_8UC3);
    complete = true;
    std::lock_guard lock(mutex);
    for (const auto& s : streams) {
        const cv::Mat& picture = s->picture;
        // A portal that gave no rectangle: the stream's own size at the origin.
        cv::Rect where(s->where.x, s->where.y, s->where.width, s->where.height);
        if (where.width <= 0 || where.height <= 0) {
            if (picture.empty()) {
                // With neither a rectangle nor a picture it is unknown whether this stream
                // overlaps, so the result counts as incomplete.
                complete = false;
                continue;
            }
            where = cv::Rect(s->where.x, s->where.y, picture.cols, picture.rows);
        }
        const cv::Rect part = rect & where;
        // A stream outside the rectangle does not affect complete.
        if (part.empty()) continue;
        if (picture.empty()) {
            complete = false;
            continue;
        }
        // From desktop to out coordinates: for a rect 100 wide at x 1900 and an output starting at
        // 1920, part is 80 wide at 1920 and target starts at 20.
        const cv::Rect target(part.x - rect.x, part.y - rect.y, part.width, part.height);
        if (picture.cols == where.width && picture.rows == where.height) {
            picture(cv::Rect(part.x - where.x, part.y - where.y, part.width, part.height))
                .copyTo(out(target));
            continue;
        }
        // A scaled output: its buffer holds more (or fewer) pixels than the
        // desktop rectangle it covers.
        const double sx = static_cast<double>(picture.cols) / where.width;
        const double sy = static_cast<double>(picture.rows) / where.height;
        // Rounded outward, so that buffer pixels cut by the edge are included. At a scale of 1.5,
        // a part 10 wide at offset 101 covers 151.5 to 166.5, so columns 151 up to 167 are taken.
        const int x0 = static_cast<int>(std::floor((part.x - where.x) * sx));
        const int y0 = static_cast<int>(std::floor((part.y - where.y) * sy));
        const int x1 = static_cast<int>(std::ceil((part.x + part.width - where.x) * sx));
        const int y1 = static_cast<int>(std::ceil((part.y + part.height - where.y) * sy));
        const cv::Rect source =
            cv::Rect(x0, y0, x1 - x0, y1 - y0) & cv::Rect(0, 0, picture.cols, picture.rows);
        if (source.empty()) continue;
        cv::Mat scaled;
        // Resized to exactly the target's size, since copyTo would otherwise allocate a new matrix
        // instead of writing into out.
        cv::resize(picture(source), scaled, target.size(), 0, 0, cv::INTER_AREA);
        scaled.copyTo(out(target));
    }
    // Read under the same lock as the copies, so the number matches the pictures used.
    return count;
}
