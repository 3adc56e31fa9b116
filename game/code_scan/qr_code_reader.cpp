/*
 * Polls a camera feed for QR codes. StartWork obtains and starts the feed, Update grabs and
 * decodes one picture per interval, and a decoded text goes out through onQRScanFinished. Two
 * flags gate Update: _working says the camera is on, _holding says a code has been handed out and
 * Reset has not yet been called.
 */
#include "code_scan/qr_code_reader.hpp"

#include <camera/qr_decoder.hpp>
#include <core/log.hpp>
#include <core/reflection.hpp>
#include <scene/template.hpp>
#include <time/time.hpp>

namespace Vantorel {

using namespace Engine;

VANTOREL_COMPONENT(QrCodeReader);

void QrCodeReader::Describe(Fields<QrCodeReader>& f) { f.Field("decodeInterval", &QrCodeReader::decodeInterval); }

std::function<std::unique_ptr<Camera::ICameraFeed>()>& QrCodeReader::FeedFactory() {
    static std::function<std::unique_ptr<Camera::ICameraFeed>()> factory = [] { return Camera::MakeV4l2Feed(); };
    return factory;
}

void QrCodeReader::StartWork() {
    if (_working) return;
    if (!_feed) _feed = FeedFactory() ? FeedFactory()() : nullptr;
    std::string error = "No camera on this device";
    if (!_feed || !_feed->Start(error)) {
        Log::Warningf("Code scanner: {}", error);
        _feed.reset();
        onCameraFailed.Invoke(error);
        return;
    }
    _working = true;
    // Zero lets the next Update look at once instead of waiting out an interval left from an
    // earlier run.
    _nextLook = 0;
}

void QrCodeReader::StopWork() {
    _working = false;
    if (_feed) _feed->Stop();
}

void QrCodeReader::Reset() { _holding = false; }

void QrCodeReader::Update() {
    if (!_working || _holding || !_feed) return;
    const double now = Time::unscaledTime();
    if (now < _nextLook) return;
    _nextLook = now + decodeInterval;
    auto frame = _feed->Grab();
    if (!frame) return;
    ++_framesDecoded;
    auto text = Camera::DecodeQr(*frame);
    if (!text) return;
    // Set before the event, so a handler that calls Reset while it runs is not overruled when it
    // returns.
    _holding = true;
    onQRScanFinished.Invoke(*text);
}

void QrCodeReader::OnDestroy() {
    StopWork();
    _feed.reset();
}

} // namespace Vantorel
