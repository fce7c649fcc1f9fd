/*
 * Copies the pixels of a Wayland output into a Frame through wlr-screencopy and shared memory. The
 * constructor connects, binds the globals and learns each output's name and logical geometry in
 * two roundtrips. capture() then asks for one frame, waits for the buffer layout, supplies a
 * matching buffer and waits for the copy. Listener callbacks only record what arrives, in
 * OutputEntry or CopyState; they run while dispatchUntil() or a roundtrip dispatches events.
 */
#include "WlrCapture.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace morvane::wl {
namespace {

void xdgOutputPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    auto* entry = static_cast<WlrCapture::OutputEntry*>(data);
    entry->info.x = x;
    entry->info.y = y;
}
// This is the logical size: a 3840 x 2160 output at scale 2 reports 1920 x 1080. A Frame takes its
// size from the screencopy buffer instead.
void xdgOutputSize(void* data, zxdg_output_v1*, int32_t w, int32_t h) {
    auto* entry = static_cast<WlrCapture::OutputEntry*>(data);
    entry->info.width = w;
    entry->info.height = h;
}
void xdgOutputDone(void*, zxdg_output_v1*) {}
void xdgOutputName(void* data, zxdg_output_v1*, const char* name) {
    static_cast<WlrCapture::OutputEntry*>(data)->info.name = name;
}
void xdgOutputDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener xdgOutputListener = {xdgOutputPosition, xdgOutputSize, xdgOutputDone,
                                                   xdgOutputName, xdgOutputDescription};

void registryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                    uint32_t version) {
    auto* self = static_cast<WlrCapture*>(data);
    if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        self->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
        // Binding above the advertised version is a protocol error, and the code handles versions
        // up to 3: an offer of 2 binds 2. capture() consults the stored version before it uses
        // newer requests.
        self->screencopyVersion_ = std::min<uint32_t>(version, 3);
        self->screencopy_ = static_cast<zwlr_screencopy_manager_v1*>(wl_registry_bind(
            registry, name, &zwlr_screencopy_manager_v1_interface, self->screencopyVersion_));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
        self->xdgOutputManager_ = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
            registry, name, &zxdg_output_manager_v1_interface, std::min<uint32_t>(version, 3)));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        // The entry is allocated separately so that its address stays valid as listener data while
        // outputs_ grows. The destructor deletes it.
        auto* entry = new WlrCapture::OutputEntry;
        entry->owner = self;
        entry->globalName = name;
        entry->output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
        self->outputs_.push_back(entry);
    }
}
void registryGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener = {registryGlobal, registryGlobalRemove};

// The state of one screencopy frame while it is captured.
struct CopyState {
    uint32_t format = 0, width = 0, height = 0, stride = 0;
    // Set by the buffer event, which describes the shared-memory layout, while buffersKnown says
    // that the list of buffer types is complete.
    bool haveShm = false;
    bool buffersKnown = false;
    bool yInvert = false;
    bool ready = false;
    bool failed = false;
};

void frameBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width,
                 uint32_t height, uint32_t stride) {
    auto* s = static_cast<CopyState*>(data);
    s->format = format;
    s->width = width;
    s->height = height;
    s->stride = stride;
    s->haveShm = true;
}
void frameFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
    static_cast<CopyState*>(data)->yInvert = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
}
void frameReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
    static_cast<CopyState*>(data)->ready = true;
}
void frameFailed(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<CopyState*>(data)->failed = true;
}
void frameDamage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void frameDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
void frameBufferDone(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<CopyState*>(data)->buffersKnown = true;
}
const zwlr_screencopy_frame_v1_listener frameListener = {
    frameBuffer, frameFlags, frameReady, frameFailed, frameDamage, frameDmabuf, frameBufferDone};

}  // namespace

WlrCapture::WlrCapture() {
    display_ = wl_display_connect(nullptr);
    if (!display_) throw std::runtime_error("cannot connect to the Wayland compositor");
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &registryListener, this);
    // The first roundtrip delivers the globals, so the three managers and the outputs are bound
    // when it returns.
    wl_display_roundtrip(display_);
    if (!shm_ || !screencopy_ || !xdgOutputManager_)
        throw std::runtime_error("the compositor offers no wl_shm, wlr-screencopy or xdg-output");
    for (OutputEntry* entry : outputs_) {
        entry->xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputManager_, entry->output);
        zxdg_output_v1_add_listener(entry->xdgOutput, &xdgOutputListener, entry);
    }
    // The second roundtrip delivers the position, size and name of each output; without it,
    // outputs() would return entries not yet filled in.
    wl_display_roundtrip(display_);
}

WlrCapture::~WlrCapture() {
    for (OutputEntry* entry : outputs_) {
        // An output announced after construction is added by registryGlobal() without an xdg
        // output, so there may be none to destroy.
        if (entry->xdgOutput) zxdg_output_v1_destroy(entry->xdgOutput);
        wl_output_destroy(entry->output);
        delete entry;
    }
    if (xdgOutputManager_) zxdg_output_manager_v1_destroy(xdgOutputManager_);
    if (screencopy_) zwlr_screencopy_manager_v1_destroy(screencopy_);
    if (shm_) wl_shm_destroy(shm_);
    if (registry_) wl_registry_destroy(registry_);
    if (display_) wl_display_disconnect(display_);
}

std::vector<OutputInfo> WlrCapture::outputs() const {
    std::vector<OutputInfo> list;
    for (const OutputEntry* entry : outputs_) list.push_back(entry->info);
    std::sort(list.begin(), list.end(), [](const OutputInfo& a, const OutputInfo& b) {
        return a.x != b.x ? a.x < b.x : a.y < b.y;
    });
    return list;
}

// Dispatches events until done() holds and returns true, or returns false on a connection error or
// when stopFd becomes readable. A negative stopFd means that the wait cannot be stopped.
bool WlrCapture::dispatchUntil(const std::function<bool()>& done, int stopFd) {
    while (!done()) {
        while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
        // The dispatch above may already have delivered the awaited event; polling then could
        // block forever. Each successful prepare_read has to be matched by a read or a cancel,
        // hence the cancel on every way out.
        if (done()) {
            wl_display_cancel_read(display_);
            break;
        }
        // Requests are only queued until they are flushed, and the compositor cannot answer what
        // it has not received.
        wl_display_flush(display_);
        pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {stopFd, POLLIN, 0}};
        int n = poll(fds, stopFd >= 0 ? 2 : 1, -1);
        if (n < 0 && errno == EINTR) {
            wl_display_cancel_read(display_);
            continue;
        }
        if (n < 0 || (stopFd >= 0 && (fds[1].revents & POLLIN))) {
            wl_display_cancel_read(display_);
            return false;
        }
        if (wl_display_read_events(display_) < 0) return false;
        if (wl_display_dispatch_pending(display_) < 0) return false;
    }
    return true;
}

bool WlrCapture::capture(const std::string& output, bool onlyChanged, Frame& frame, int stopFd) {
    OutputEntry* target = nullptr;
    for (OutputEntry* entry : outputs_)
        if (entry->info.name == output) target = entry;
    if (!target) return false;

    CopyState state;
    zwlr_screencopy_frame_v1* wlFrame =
        zwlr_screencopy_manager_v1_capture_output(screencopy_, 0, target->output);
    zwlr_screencopy_frame_v1_add_listener(wlFrame, &frameListener, &state);
    // Before version 3 there is no buffer_done: the buffer event comes alone.
    const bool v3 = screencopyVersion_ >= 3;
    // From version 3 on, the compositor may announce several buffer types, so the wait lasts until
    // the list is complete. The result must include a shared-memory layout.
    bool ok =
        dispatchUntil([&] { return state.failed || (v3 ? state.buffersKnown : state.haveShm); },
                      stopFd) &&
        state.haveShm && !state.failed;

    // The format names count from the highest bits of a little-endian word, so XRGB8888 lies in
    // memory as B, G, R, X. ARGB8888 has the value 0, which an unfilled state also has; the
    // earlier ok rules that case out.
    const bool bgrx =
        state.format == WL_SHM_FORMAT_XRGB8888 || state.format == WL_SHM_FORMAT_ARGB8888;
    const bool rgbx =
        state.format == WL_SHM_FORMAT_XBGR8888 || state.format == WL_SHM_FORMAT_ABGR8888;
    ok = ok && (bgrx || rgbx) && state.stride >= state.width * 4;

    const size_t size = size_t(state.stride) * state.height;
    int fd = -1;
    void* data = MAP_FAILED;
    wl_shm_pool* pool = nullptr;
    wl_buffer* buffer = nullptr;
    if (ok) {
        fd = memfd_create("morvane-screencopy", MFD_CLOEXEC);
        ok = fd >= 0 && ftruncate(fd, off_t(size)) == 0;
    }
    if (ok) {
        data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ok = data != MAP_FAILED;
    }
    if (ok) {
        pool = wl_shm_create_pool(shm_, fd, int32_t(size));
        buffer = wl_shm_pool_create_buffer(pool, 0, int32_t(state.width), int32_t(state.height),
                                           int32_t(state.stride), state.format);
        // copy_with_damage, available from version 2, completes only after the output has changed.
        // With version 1 the copy is made without waiting.
        if (onlyChanged && screencopyVersion_ >= 2)
            zwlr_screencopy_frame_v1_copy_with_damage(wlFrame, buffer);
        else
            zwlr_screencopy_frame_v1_copy(wlFrame, buffer);
        if (!dispatchUntil([&] { return state.ready || state.failed; }, stopFd)) ok = false;
        ok = ok && state.ready;
    }
    if (ok) {
        frame.width = int(state.width);
        frame.height = int(state.height);
        // The rows are packed: at width 1366 each takes 5464 bytes, even if the compositor's
        // stride is 5504.
        frame.stride = int(state.width) * 4;
        frame.bgrx = bgrx;
        frame.pixels.resize(size_t(frame.stride) * state.height);
        for (uint32_t row = 0; row < state.height; ++row) {
            // An inverted image is stored bottom row first: at height 1080, row 0 is read from row
            // 1079.
            const uint32_t from = state.yInvert ? state.height - 1 - row : row;
            std::memcpy(frame.pixels.data() + size_t(row) * frame.stride,
                        static_cast<const uint8_t*>(data) + size_t(from) * state.stride,
                        size_t(frame.stride));
        }
    }
    // Reached on success and failure alike, so each resource is released only if it was obtained.
    // The frame has to be destroyed before returning, because its listener points to the local
    // state.
    if (buffer) wl_buffer_destroy(buffer);
    if (pool) wl_shm_pool_destroy(pool);
    if (data != MAP_FAILED) munmap(data, size);
    if (fd >= 0) close(fd);
    zwlr_screencopy_frame_v1_destroy(wlFrame);
    wl_display_flush(display_);
    return ok;
}

}  // namespace morvane::wl
