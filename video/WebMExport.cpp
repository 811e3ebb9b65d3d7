#include "video/WebMExport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <vpx/vp8cx.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "log/LogQueue.h"
#include "video/BgrPicture.h"

const ExportCodec ExportCodecs[3] = {{"mpeg4", 2500}, {"vp8", 3000}, {"vp9", 3000}};

namespace {

constexpr int64_t kReferencePixels = 1920 * 1080;

void PostError(const std::string& text) { LogFromThread(3, text.c_str()); }

}  // namespace

WebMExport::WebMExport() = default;

WebMExport::~WebMExport()
{
    WaitForEnd();
    CloseEncoder();
}

int WebMExport::InitEncoder(const char* outputPath, const FrameInfo* info, const ExportCodec* codecRow,
                            FrameRing* ring)
{
    const int width = info->width, height = info->height;
    // At least 1 kbit/s: a rate that rounds to 0 gives a stream no player reads.
    const int64_t bitrate = std::max<int64_t>(1, int64_t(width) * height * codecRow->rate / kReferencePixels);
    encoderEntry = FindEncoderByName(codecRow->name);
    if (!encoderEntry) {
        PostError("Unsupported codec.");
        return -1;
    }
    if (width < 1 || height < 1 || width % 2 != 0 || height % 2 != 0) {
        PostError("Invalid frame size: " + std::to_string(width) + " x " + std::to_string(height));
        return -1;
    }
    if (vpx_codec_enc_config_default(encoderEntry->getInterface(), &config, 0) != VPX_CODEC_OK) {
        PostError("Failed to allocate image.");
        return -1;
    }
    // One time-base unit per frame, at the source's exact rate.
    VpxRational timeBase{1, info->fps > 0 ? info->fps : 25};
    if (info->rateNum > 0 && info->rateDen > 0)
        timeBase = {info->rateDen, info->rateNum};
    config.g_w = static_cast<unsigned>(width);
    config.g_h = static_cast<unsigned>(height);
    config.g_timebase.num = timeBase.numerator;
    config.g_timebase.den = timeBase.denominator;
    config.g_pass = VPX_RC_ONE_PASS;
    config.g_lag_in_frames = 0;
    config.rc_target_bitrate = static_cast<unsigned>(bitrate);
    config.rc_end_usage = VPX_VBR;
    config.g_threads = 4;

    videoInfo.fourcc = encoderEntry->fourcc;
    videoInfo.frameWidth = width;
    videoInfo.frameHeight = height;
    videoInfo.timeBase = timeBase;
    writer = VpxVideoWriter::Open(outputPath, &videoInfo);
    if (!writer) {
        PostError(std::string("Failed to open ") + outputPath + " for writing.");
        return -1;
    }
    // At the real-time deadline libvpx would otherwise pick its speed from
    // how long each frame took, and a busy machine would export other pictures.
    bool initialized = vpx_codec_enc_init(&codec, encoderEntry->getInterface(), &config, 0) == VPX_CODEC_OK;
    if (initialized && vpx_codec_control(&codec, VP8E_SET_CPUUSED, static_cast<int>(speed)) != VPX_CODEC_OK) {
        vpx_codec_destroy(&codec);
        initialized = false;
    }
    if (!initialized) {
        PostError("Failed to initialize encoder");
        // The file holds nothing but a header: do not leave it behind.
        VpxVideoWriter::Close(writer);
        writer = nullptr;
        std::remove(outputPath);
        return -1;
    }
    applied = config;
    input = ring;
    encoderOpen = true;
    failure = nullptr;
    failureError = 0;
    framesWritten = 0;
    pts = 0;
    return 0;
}

int WebMExport::EncodeFrame(vpx_codec_ctx_t* ctx, const vpx_image_t* image, int framePts, int flags,
                            VpxVideoWriter* out)
{
    if (vpx_codec_encode(ctx, image, framePts, 1, flags, VPX_DL_REALTIME) != VPX_CODEC_OK) {
        failure = "frame not encoded";
        return -1;
    }
    bool gotPackets = false;
    vpx_codec_iter_t iter = nullptr;
    while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(ctx, &iter)) {
        gotPackets = true;
        if (packet->kind != VPX_CODEC_CX_FRAME_PKT)
            continue;
        if (!VpxVideoWriter::WriteFrame(out, static_cast<const uint8_t*>(packet->data.frame.buf),
                                        packet->data.frame.sz, packet->data.frame.pts)) {
            failure = "cannot write";
            failureError = errno ? errno : EIO;
            return -1;
        }
    }
    return gotPackets ? 1 : 0;
}

void WebMExport::WaitForEnd()
{
    wait();
    // QThread::wait synchronises inside Qt; this acquire pairs with the
    // release at the end of run().
    runEnded.load(std::memory_order_acquire);
}

bool WebMExport::CloseEncoder()
{
    if (!encoderOpen)
        return true;
    vpx_codec_destroy(&codec);
    framesWritten = writer->frameCount;
    const bool closed = VpxVideoWriter::Close(writer) == 1;
    const int error = errno;
    writer = nullptr;
    encoderOpen = false;
    if (!closed && !failure) {
        failure = "cannot write";
        failureError = error ? error : EIO;
    }
    return closed;
}

void WebMExport::StopTaking()
{
    if (input && input->runFlag)
        *input->runFlag = false;
}

bool ConvertToI420(const cv::Mat& bgr, int width, int height, SwsContext** context, cv::Mat& i420)
{
    if (bgr.empty() || bgr.type() != CV_8UC3 || width < 2 || height < 2 || width % 2 || height % 2)
        return false;
    // A frame of another size than the export's is scaled to it.
    *context = sws_getCachedContext(*context, bgr.cols, bgr.rows, AV_PIX_FMT_BGR24, width, height,
                                    AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!*context)
        return false;
    i420.create(height * 3 / 2, width, CV_8UC1);  // the buffer is kept while the size stays
    uint8_t* const planes[4] = {i420.data, i420.data + width * height, i420.data + width * height * 5 / 4, nullptr};
    const int strides[4] = {width, width / 2, width / 2, 0};
    // Scaling reads the source in blocks, past the end of its last row: a
    // frame without room after it is scaled from a padded copy.
    const cv::Mat* source = &bgr;
    static thread_local cv::Mat padded;
    if ((bgr.cols != width || bgr.rows != height) && !IsBgrPicture(bgr)) {
        CreateBgrPicture(padded, bgr.rows, bgr.cols);
        bgr.copyTo(padded);
        source = &padded;
    }
    const uint8_t* const src[4] = {source->data, nullptr, nullptr, nullptr};
    const int srcStride[4] = {static_cast<int>(source->step[0]), 0, 0, 0};
    sws_scale(*context, src, srcStride, 0, bgr.rows, planes, strides);
    return true;
}

void WebMExport::run()
{
    bool flush = true;
    const int w = videoInfo.frameWidth, h = videoInfo.frameHeight;
    while (cv::Mat* image = input->AcquireReadSlot()) {
        const int flags = keyframeInterval > 0 && pts % keyframeInterval == 0 ? VPX_EFLAG_FORCE_KF : 0;
        if (image->type() != CV_8UC1 || image->cols != w || image->rows != h * 3 / 2) {
            failure = "frame not encoded";
            StopTaking();
            break;
        }
        // libvpx reads the slot in place; it is ours until the next take.
        uint8_t* const y = image->data;
        vpx_image_t wrapped{};
        wrapped.fmt = VPX_IMG_FMT_I420;
        wrapped.cs = VPX_CS_UNKNOWN;
        wrapped.range = VPX_CR_FULL_RANGE;
        wrapped.w = wrapped.d_w = wrapped.r_w = static_cast<unsigned>(w);
        wrapped.h = wrapped.d_h = wrapped.r_h = static_cast<unsigned>(h);
        wrapped.bit_depth = 8;
        wrapped.x_chroma_shift = wrapped.y_chroma_shift = 1;
        wrapped.planes[0] = y;
        wrapped.planes[1] = y + w * h;
        wrapped.planes[2] = y + w * h * 5 / 4;
        wrapped.stride[0] = w;
        wrapped.stride[1] = w / 2;
        wrapped.stride[2] = w / 2;
        wrapped.stride[3] = w;
        wrapped.bps = 12;
        wrapped.img_data = y;
        wrapped.img_data_owner = 0;
        if (EncodeFrame(&codec, &wrapped, pts, flags, writer) < 0) {
            StopTaking();
            break;
        }
        // A changed configuration takes effect from the next frame.  Applying
        // an unchanged one costs libvpx almost half its speed, so only a
        // change is applied.
        if (std::memcmp(&config, &applied, sizeof config) != 0) {
            if (vpx_codec_enc_config_set(&codec, &config) != VPX_CODEC_OK) {
                failure = "encoder settings refused";
                StopTaking();
                flush = false;
                break;
            }
            applied = config;
        }
        ++pts;
    }
    // Take what the encoder still holds; a failing call ends the flush too.
    while (flush && EncodeFrame(&codec, nullptr, -1, 0, writer) > 0) {
    }
    runEnded.store(true, std::memory_order_release);
}
