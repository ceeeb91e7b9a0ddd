/*
 * Keeps a camera host client streaming, either for as long as the object lives or only while a
 * device reports readers. start() makes the choice: if the device accepts the subscription, a
 * thread runs watch(), which passes each report to readersStreaming(); otherwise start() connects
 * the client itself. client_ holds the streaming client and so also records the present state.
 */
#include "platform/camera_extension/reader_client.h"

#include <chrono>

#include "platform/foundation/log.h"

namespace glimra::camera_extension {
namespace {

// How long the watching thread waits for a report before it looks whether it should stop.
constexpr std::chrono::milliseconds kWatchSlice{100};

}  // namespace

Result<std::unique_ptr<ReaderClient>> ReaderClient::start(CameraHost& host, VideoOutputDevice* device) {
    std::unique_ptr<ReaderClient> readers(new ReaderClient(host));
    if (device) {
        if (const Status subscribed = device->subscribeReaderUsage(); subscribed) {
            logMessage(LogCategory::camera,
                       "The camera device reports its readers: the camera streams while one reads");
            // The thread keeps a plain pointer to the object, which stays valid because the
            // destructor joins the thread before any member goes.
            readers->watcher_ = std::thread([raw = readers.get(), device] { raw->watch(*device); });
            return readers;
        } else {
            logMessage(LogCategory::warning,
                       "The camera device does not report its readers (" + subscribed.error().message +
                           "): the camera streams from start to end and keeps the phone's last picture");
        }
    }
    const auto client = host.connectClient();
    if (!client)
        return client.error();
    if (Status started = host.startStream(client.value()); !started) {
        host.disconnectClient(client.value());
        return started.error();
    }
    // Set only once the stream runs, so after a failed start the destructor has no client to
    // disconnect a second time.
    readers->client_ = client.value();
    return readers;
}

ReaderClient::~ReaderClient() {
    // The order matters: the flag ends the loop within about one wait slice, and only after the
    // join may this thread touch client_.
    stopping_ = true;
    if (watcher_.joinable())
        watcher_.join();
    if (client_)
        host_.disconnectClient(*client_);
}

void ReaderClient::watch(VideoOutputDevice& device) {
    while (!stopping_) {
        const auto report = device.waitForReaderUsage(kWatchSlice);
        if (!report) {
            logMessage(LogCategory::warning, "Stopped watching the camera's readers: " + report.error().message);
            return;
        }
        if (report.value())
            readersStreaming(*report.value());
    }
}

void ReaderClient::readersStreaming(bool streaming) {
    // A report that repeats the present state changes nothing, so no second client is connected.
    if (streaming == client_.has_value())
        return;
    if (!streaming) {
        // The last reader left: the camera falls idle and lets go of the phone's picture.
        host_.disconnectClient(*client_);
        client_.reset();
        return;
    }
    const auto client = host_.connectClient();
    if (!client) {
        logMessage(LogCategory::warning, "A reader started but the camera took no client: " + client.error().message);
        // client_ stays empty here, so the next report of a streaming reader tries again.
        return;
    }
    if (Status started = host_.startStream(client.value()); !started) {
        logMessage(LogCategory::warning, "A reader started but the camera did not stream: " + started.error().message);
        host_.disconnectClient(client.value());
        return;
    }
    client_ = client.value();
}

}  // namespace glimra::camera_extension
