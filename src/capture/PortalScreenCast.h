#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The application's side of the desktop portal's ScreenCast interface
// (org.freedesktop.portal.ScreenCast on the session bus): one screen-cast
// session of monitors, from the portal's question (or a restore token) to the
// PipeWire remote that carries its streams.
//
//   closed --open(): CreateSession, SelectSources, Start, OpenPipeWireRemote-->
//   open (streams, pipeWireFd, restoreToken) --close() / destructor--> closed
//
// open() waits for each request's Response signal in a local event loop that
// takes no user input, so it runs on a thread that may block for as long as
// the user takes to answer, and a QCoreApplication must exist. close() may be
// called from any thread.
class TPortalScreenCast {
public:
    // One monitor being cast: its PipeWire node and its rectangle in desktop
    // (compositor) coordinates; width and height 0 when the portal gave none.
    struct Stream {
        uint32_t node = 0;
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
    };

    TPortalScreenCast() = default;
    ~TPortalScreenCast();
    TPortalScreenCast(const TPortalScreenCast&) = delete;
    TPortalScreenCast& operator=(const TPortalScreenCast&) = delete;

    // Asks for a cast of one or more monitors, the cursor left out, kept until
    // revoked (persist_mode 2). A non-empty restoreToken lets the portal give
    // the same monitors again without asking. False with `why` set (one line
    // for the user) when the portal is missing, refused or failed.
    // `cancel`, when given and raised by another thread, ends the wait for an
    // answer within a tenth of a second.
    bool open(const QString& restoreToken, std::string& why,
              const std::atomic<bool>* cancel = nullptr);
    // Ends the session on the portal's side and closes the remote. Any thread.
    void close();

    const std::vector<Stream>& streams() const { return streamList; }
    // The PipeWire remote's file descriptor; it stays ours (closed by close()).
    int pipeWireFd() const { return remoteFd; }
    // The token a later open() can restore this choice with; empty when the
    // portal gave none.
    const QString& restoreToken() const { return token; }

private:
    QString sessionPath;
    std::vector<Stream> streamList;
    int remoteFd = -1;
    QString token;
};

// Receives the Response signal of one portal request. Internal to
// TPortalScreenCast; lives on the thread that runs open().
class TPortalResponse : public QObject {
    Q_OBJECT
public:
    bool answered = false;
    uint code = 0;
    QVariantMap results;
Q_SIGNALS:
    void done();
public Q_SLOTS:
    void response(uint responseCode, const QVariantMap& responseResults);
};
