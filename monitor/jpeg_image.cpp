#include "monitor/jpeg_image.h"

#include <cstdio>
#include <csetjmp>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace monitor {

namespace {

struct TErrorMgr {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void OnJpegError(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<TErrorMgr*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

// Warnings (a damaged scan the decoder recovers from) are not worth a message each.
extern "C" void OnJpegMessage(j_common_ptr, int) {}

// Everything between setjmp and a possible longjmp lives in the caller's frame or in plain
// data, so unwinding skips no destructor.
bool Decode(const unsigned char* data, unsigned long size, bool headerOnly, const TJpegLimits& limits,
            std::vector<unsigned char>* pixels, int* w, int* h, char* error, size_t errorSize) {
    jpeg_decompress_struct cinfo;
    TErrorMgr err;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnJpegError;
    err.pub.emit_message = OnJpegMessage;
    err.message[0] = 0;
    if (setjmp(err.jump)) {
        std::snprintf(error, errorSize, "%s", err.message);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > static_cast<unsigned>(limits.maxSide) ||
        cinfo.image_height > static_cast<unsigned>(limits.maxSide) ||
        static_cast<qint64>(cinfo.image_width) * cinfo.image_height > limits.maxPixels) {
        std::snprintf(error, errorSize, "picture size %ux%u out of bounds", cinfo.image_width, cinfo.image_height);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    *w = static_cast<int>(cinfo.image_width);
    *h = static_cast<int>(cinfo.image_height);
    if (headerOnly) {
        jpeg_destroy_decompress(&cinfo);
        return true;
    }
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t stride = static_cast<size_t>(cinfo.output_width) * 3;
    pixels->assign(stride * cinfo.output_height, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels->data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    *w = static_cast<int>(cinfo.output_width);
    *h = static_cast<int>(cinfo.output_height);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

bool LooksLikeJpeg(const QByteArray& data) {
    return data.size() >= 3 && static_cast<unsigned char>(data[0]) == 0xFF &&
           static_cast<unsigned char>(data[1]) == 0xD8 && static_cast<unsigned char>(data[2]) == 0xFF;
}

bool ProbeJpeg(const QByteArray& data, int* width, int* height, QString* error, TJpegLimits limits) {
    char msg[JMSG_LENGTH_MAX + 64] = {0};
    int w = 0, h = 0;
    if (!LooksLikeJpeg(data)) {
        if (error)
            *error = QStringLiteral("not a JPEG picture");
        return false;
    }
    const bool ok = Decode(reinterpret_cast<const unsigned char*>(data.constData()),
                           static_cast<unsigned long>(data.size()), true, limits, nullptr, &w, &h, msg, sizeof msg);
    if (!ok && error)
        *error = QString::fromLocal8Bit(msg);
    if (width)
        *width = w;
    if (height)
        *height = h;
    return ok;
}

TJpegPicture DecodeJpeg(const QByteArray& data, QString* error, TJpegLimits limits) {
    TJpegPicture pic;
    if (!LooksLikeJpeg(data)) {
        if (error)
            *error = QStringLiteral("not a JPEG picture");
        return pic;
    }
    char msg[JMSG_LENGTH_MAX + 64] = {0};
    if (!Decode(reinterpret_cast<const unsigned char*>(data.constData()), static_cast<unsigned long>(data.size()),
                false, limits, &pic.rgb, &pic.width, &pic.height, msg, sizeof msg)) {
        if (error)
            *error = QString::fromLocal8Bit(msg);
        return TJpegPicture();
    }
    return pic;
}

}  // namespace monitor
