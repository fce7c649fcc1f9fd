/*
 * Publishes one PipeWire video node and fills its shared-memory buffers from frames that another
 * thread supplies. The constructor connects the stream with one fixed size and pixel format; the
 * stream's callbacks then negotiate buffers, allocate them and report the node id that
 * waitForNodeId() waits for. push() stores a frame in latest_ and sends it if a consumer is
 * streaming; otherwise stateChanged() sends the stored one once streaming starts. The loop lock
 * guards the stream's state and mutex_ the stored frame; where both are held, the loop lock is
 * taken first.
 */
#include "PwVideoSource.h"

#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace morvane::wl {
namespace {

void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
    static_cast<PwVideoSource*>(data)->stateChanged(state);
}
void onParamChanged(void* data, uint32_t id, const spa_pod* param) {
    static_cast<PwVideoSource*>(data)->paramChanged(id, param);
}
void onAddBuffer(void* data, pw_buffer* buffer) {
    static_cast<PwVideoSource*>(data)->addBuffer(buffer);
}
void onRemoveBuffer(void* data, pw_buffer* buffer) {
    static_cast<PwVideoSource*>(data)->removeBuffer(buffer);
}

pw_stream_events makeEvents() {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onStateChanged;
    events.param_changed = onParamChanged;
    events.add_buffer = onAddBuffer;
    events.remove_buffer = onRemoveBuffer;
    return events;
}
// The listener keeps a pointer to this table, so it has to outlive the streams that use it.
const pw_stream_events streamEvents = makeEvents();

}  // namespace

PwVideoSource::PwVideoSource(pw_thread_loop* loop, pw_core* core, const std::string& name,
                             Frame first)
    : loop_(loop), latest_(std::move(first)) {
    // The loop already runs on its own thread; holding its lock keeps callbacks out until the
    // stream is set up.
    pw_thread_loop_lock(loop_);
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
        "Capture", PW_KEY_MEDIA_ROLE, "Screen", PW_KEY_NODE_NAME, name.c_str(), nullptr);
    stream_ = pw_stream_new(core, name.c_str(), props);
    if (!stream_) {
        failed_ = true;
        pw_thread_loop_unlock(loop_);
        return;
    }
    pw_stream_add_listener(stream_, &listener_, &streamEvents, this);

    uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    spa_rectangle size = SPA_RECTANGLE(uint32_t(latest_.width), uint32_t(latest_.height));
    // A rate of 0/1 announces a variable frame rate, because buffers follow changes and not a
    // clock. The highest rate is offered as a range from 1 to 60.
    spa_fraction rate = SPA_FRACTION(0, 1);
    spa_fraction maxRate = SPA_FRACTION(60, 1);
    spa_fraction minRate = SPA_FRACTION(1, 1);
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_Id(latest_.bgrx ? SPA_VIDEO_FORMAT_BGRx : SPA_VIDEO_FORMAT_RGBx),
        SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_Fraction(&rate), SPA_FORMAT_VIDEO_maxFramerate,
        SPA_POD_CHOICE_RANGE_Fraction(&maxRate, &minRate, &maxRate)));
    // DRIVER lets this node start graph cycles itself, as sendLatest() does; ALLOC_BUFFERS leaves
    // the buffers' memory to addBuffer().
    const int res = pw_stream_connect(
        stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
        pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_ALLOC_BUFFERS), params, 1);
    if (res < 0) failed_ = true;
    pw_thread_loop_unlock(loop_);
}

PwVideoSource::~PwVideoSource() {
    pw_thread_loop_lock(loop_);
    if (stream_) pw_stream_destroy(stream_);
    pw_thread_loop_unlock(loop_);
}

std::uint32_t PwVideoSource::waitForNodeId() {
    pw_thread_loop_lock(loop_);
    timespec deadline{};
    pw_thread_loop_get_time(loop_, &deadline, 10 * SPA_NSEC_PER_SEC);
    // The wait releases the loop lock, so stateChanged() can run and signal. The deadline is
    // absolute: a wakeup that brings neither an id nor a failure does not prolong the 10 seconds.
    while (nodeId_ == SPA_ID_INVALID && !failed_) {
        if (pw_thread_loop_timed_wait_full(loop_, &deadline) != 0) break;
    }
    const std::uint32_t id = nodeId_;
    pw_thread_loop_unlock(loop_);
    return id;
}

void PwVideoSource::push(Frame frame) {
    {
        // mutex_ is released before the loop is locked below. Holding it there could deadlock with
        // the loop's thread, which enters sendLatest() with the loop locked and then takes mutex_.
        std::lock_guard lock(mutex_);
        if (frame.width != latest_.width || frame.height != latest_.height ||
            frame.bgrx != latest_.bgrx)
            return;  // the negotiated format is fixed; an output that changes size is not followed
        latest_ = std::move(frame);
    }
    pw_thread_loop_lock(loop_);
    if (streaming_) sendLatest();
    pw_thread_loop_unlock(loop_);
}

void PwVideoSource::stateChanged(pw_stream_state state) {
    if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) failed_ = true;
    // The id is read at the first paused or streaming state, when the node has been exported, and
    // kept from then on.
    if (nodeId_ == SPA_ID_INVALID &&
        (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING))
        nodeId_ = pw_stream_get_node_id(stream_);
    streaming_ = state == PW_STREAM_STATE_STREAMING;
    if (streaming_) sendLatest();
    pw_thread_loop_signal(loop_, false);
}

void PwVideoSource::paramChanged(std::uint32_t id, const spa_pod* param) {
    // A null param means that the format was cleared, which leaves no buffers to describe.
    if (id != SPA_PARAM_Format || !param) return;
    // Rows are asked for without padding: 1920 x 1080 gives a stride of 7680 and a size of 8294400
    // bytes, the same size that addBuffer() allocates.
    const int stride = latest_.width * 4;
    uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const spa_pod* params[2];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * latest_.height), SPA_PARAM_BUFFERS_stride,
        SPA_POD_Int(stride), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd)));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    pw_stream_update_params(stream_, params, 2);
}

void PwVideoSource::addBuffer(pw_buffer* buffer) {
    spa_data& d = buffer->buffer->datas[0];
    // On entry the type is a bit mask of the memory kinds allowed; below it is replaced by the one
    // kind chosen, which removeBuffer() checks.
    if ((d.type & (1u << SPA_DATA_MemFd)) == 0) return;
    const size_t size = size_t(latest_.width) * 4 * size_t(latest_.height);
    d.type = SPA_DATA_MemFd;
    d.flags = SPA_DATA_FLAG_READWRITE;
    d.fd = memfd_create("morvane-screencast", MFD_CLOEXEC);
    d.mapoffset = 0;
    d.maxsize = uint32_t(size);
    d.data = nullptr;
    if (d.fd < 0 || ftruncate(int(d.fd), off_t(size)) != 0) return;
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, int(d.fd), 0);
    // After a failure data stays null, and sendLatest() then skips the copy.
    if (mapped != MAP_FAILED) d.data = mapped;
}

void PwVideoSource::removeBuffer(pw_buffer* buffer) {
    spa_data& d = buffer->buffer->datas[0];
    if (d.type != SPA_DATA_MemFd) return;
    if (d.data) munmap(d.data, d.maxsize);
    if (d.fd >= 0) close(int(d.fd));
    d.data = nullptr;
    d.fd = -1;
}

// The buffer is queued before the graph is woken: a buffer queued from the
// stream's process callback after a trigger would only leave with the next
// cycle, one change late.
void PwVideoSource::sendLatest() {
    pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
    // With no free buffer nothing is sent now, but latest_ still holds the frame.
    if (!buffer) return;
    spa_buffer* spa = buffer->buffer;
    spa_data& d = spa->datas[0];
    if (d.data) {
        std::lock_guard lock(mutex_);
        const size_t bytes = std::min<size_t>(latest_.pixels.size(), d.maxsize);
        std::memcpy(d.data, latest_.pixels.data(), bytes);
        d.chunk->offset = 0;
        d.chunk->size = uint32_t(bytes);
        d.chunk->stride = latest_.stride;
        d.chunk->flags = 0;
    }
    // The header is present only if the metadata offered in paramChanged() was negotiated. Its
    // time is in nanoseconds: 12 s and 5 ns become 12000000005.
    if (auto* header = static_cast<spa_meta_header*>(
            spa_buffer_find_meta_data(spa, SPA_META_Header, sizeof(spa_meta_header)))) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        header->pts = SPA_TIMESPEC_TO_NSEC(&now);
        header->flags = 0;
        header->seq = sequence_++;
        header->dts_offset = 0;
    }
    pw_stream_queue_buffer(stream_, buffer);
    pw_stream_trigger_process(stream_);
}

}  // namespace morvane::wl
