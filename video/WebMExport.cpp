#include "video/WebMExport.h"

#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "stabilizer/LogQueue.h"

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
    FreePicture();
    sws_freeContext(converter);
}

int WebMExport::InitEncoder(const char* outputPath, const FrameInfo* info, const ExportCodec* codecRow,
                            FrameRing* ring)
{
    const int width = info->width, height = info->height;
    const int64_t bitrate = int64_t(width) * height * codecRow->rate / kReferencePixels;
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
    if (vpx_codec_enc_init(&codec, encoderEntry->getInterface(), &config, 0) != VPX_CODEC_OK) {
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
    pts = 0;
    return 0;
}

int WebMExport::EncodeFrame(vpx_codec_ctx_t* ctx, const vpx_image_t* image, int framePts, int flags,
                            VpxVideoWriter* out)
{
    if (vpx_codec_encode(ctx, image, framePts, 1, flags, VPX_DL_REALTIME) != VPX_CODEC_OK) {
        PostError("Failed to encode frame");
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
            PostError("Failed to write compressed frame");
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

void WebMExport::CloseEncoder()
{
    if (!encoderOpen)
        return;
    vpx_codec_destroy(&codec);
    VpxVideoWriter::Close(writer);
    writer = nullptr;
    encoderOpen = false;
}

void WebMExport::FreePicture()
{
    if (!picture)
        return;
    av_freep(&picture->data[0]);
    av_frame_free(&picture);
}

void WebMExport::StopTaking()
{
    if (input && input->runFlag)
        *input->runFlag = false;
}

bool WebMExport::Convert(const cv::Mat& image)
{
    const int w = videoInfo.frameWidth, h = videoInfo.frameHeight;
    if (!picture) {
        picture = av_frame_alloc();
        if (!picture || av_image_alloc(picture->data, picture->linesize, w, h, AV_PIX_FMT_YUV420P, 1) < 0) {
            av_frame_free(&picture);
            PostError("Failed to allocate image.");
            return false;
        }
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = w;
        picture->height = h;
    }
    // Frames of another size than the first are scaled to the export's size.
    converter = sws_getCachedContext(converter, image.cols, image.rows, AV_PIX_FMT_BGR24, w, h, AV_PIX_FMT_YUV420P,
                                     SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!converter) {
        PostError("Failed to encode frame");
        return false;
    }
    const uint8_t* src[4] = {image.data, nullptr, nullptr, nullptr};
    const int srcStride[4] = {static_cast<int>(image.step[0]), 0, 0, 0};
    sws_scale(converter, src, srcStride, 0, image.rows, picture->data, picture->linesize);
    return true;
}

void WebMExport::run()
{
    bool flush = true;
    const int w = videoInfo.frameWidth, h = videoInfo.frameHeight;
    while (cv::Mat* image = input->AcquireReadSlot()) {
        const int flags = keyframeInterval > 0 && pts % keyframeInterval == 0 ? VPX_EFLAG_FORCE_KF : 0;
        if (!Convert(*image)) {
            StopTaking();
            break;
        }
        vpx_image_t wrapped{};
        wrapped.fmt = VPX_IMG_FMT_I420;
        wrapped.cs = VPX_CS_UNKNOWN;
        wrapped.range = VPX_CR_FULL_RANGE;
        wrapped.w = wrapped.d_w = wrapped.r_w = static_cast<unsigned>(w);
        wrapped.h = wrapped.d_h = wrapped.r_h = static_cast<unsigned>(h);
        wrapped.bit_depth = 8;
        wrapped.x_chroma_shift = wrapped.y_chroma_shift = 1;
        wrapped.planes[0] = picture->data[0];
        wrapped.planes[1] = picture->data[1];
        wrapped.planes[2] = picture->data[2];
        wrapped.stride[0] = w;
        wrapped.stride[1] = w / 2;
        wrapped.stride[2] = w / 2;
        wrapped.stride[3] = w;
        wrapped.bps = 12;
        wrapped.img_data = picture->data[0];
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
                PostError("Failed vpx_codec_enc_config_set.");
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
    FreePicture();
    runEnded.store(true, std::memory_order_release);
}
