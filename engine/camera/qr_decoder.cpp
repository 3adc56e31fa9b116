// Searches a grey frame for a QR code in up to two passes, first with a threshold per
// neighbourhood, then with one for the whole picture; the define makes ZXing's text() yield a
// std::string.
#define ZX_USE_UTF8 1
#include "camera/qr_decoder.hpp"

#include <ZXing/ReadBarcode.h>

namespace Vantorel::Engine::Camera {

std::optional<std::string> DecodeQr(const LumaFrame& frame) {
    if (!frame.valid()) return std::nullopt;
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setBinarizer(ZXing::Binarizer::LocalAverage);
    // The view borrows the pixels, so frame must outlive both reads.
    const ZXing::ImageView view(frame.pixels.data(), frame.width, frame.height, ZXing::ImageFormat::Lum);
    ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid()) {
        // A second look with a global threshold, which suits flat low-contrast prints.
        hints.setBinarizer(ZXing::Binarizer::GlobalHistogram);
        result = ZXing::ReadBarcode(view, hints);
    }
    if (!result.isValid()) return std::nullopt;
    return result.text();
}

} // namespace Vantorel::Engine::Camera
