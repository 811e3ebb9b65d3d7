#pragma once
// Encoder thread: takes YUV 4:2:0 pictures from the export ring (the writer
// converts each frame as it queues it, so the thread only encodes), encodes
// them with libvpx (VP8) and writes them into an IVF file.
#include <QThread>
#include <atomic>
#include <cstdint>

#include <vpx/vpx_encoder.h>

#include "video/EncoderEntry.h"
#include "video/FrameInfo.h"
#include "video/FrameRing.h"
#include "video/VpxVideoWriter.h"

struct SwsContext;

// A row of the export codec table: the bit rate (kbit/s) is for a
// 1920 x 1080 frame and scales with the pixel count.
struct ExportCodec {
    const char* name;
    int32_t rate;
};

extern const ExportCodec ExportCodecs[3];  // "mpeg4", "vp8" (the one used), "vp9"

// Converts a BGR frame into the I420 picture the encoder thread takes from
// its ring: width x height (even), rows height * 3 / 2 holding the Y, U and
// V planes one after the other.  A frame of another size is scaled.
// `context` is the caller's cached libswscale context.  false when the frame
// is not 8-bit BGR or no conversion can be set up.
bool ConvertToI420(const cv::Mat& bgr, int width, int height, SwsContext** context, cv::Mat& i420);

class WebMExport : public QThread {
public:
    WebMExport();
    ~WebMExport() override;

    // Sets up the encoder and opens the IVF file; 0, or -1 with the error in
    // the log.  On the owner's thread, before the thread starts.
    int InitEncoder(const char* outputPath, const FrameInfo* info, const ExportCodec* codecRow, FrameRing* ring);
    // 1 when compressed data came out, 0 when none, -1 on an error.  A null
    // image flushes.
    int EncodeFrame(vpx_codec_ctx_t* codec, const vpx_image_t* image, int pts, int flags, VpxVideoWriter* writer);
    // Destroys the codec and closes the IVF file; after the thread ended.
    // false when the file could not be completed (failure says so then).
    bool CloseEncoder();
    // Waits until the thread body has returned (at once when not started).
    void WaitForEnd();

    vpx_codec_ctx_t codec;
    vpx_codec_enc_cfg_t config;
    int32_t pts = 0;               // index of the next frame in the export
    int32_t keyframeInterval = 0;  // 0: key frames where libvpx places them
    // libvpx's cpu-used.  Negative fixes VP8's speed (-1 slowest, -16
    // fastest), so the same frames give the same file however busy the
    // machine is; 0 and above let libvpx choose it from the measured time of
    // each frame.  Set before InitEncoder.
    static constexpr int32_t kExportSpeed = -4;
    int32_t speed = kExportSpeed;
    VpxVideoInfo videoInfo{};
    VpxVideoWriter* writer = nullptr;
    const EncoderEntry* encoderEntry = nullptr;
    FrameRing* input = nullptr;  // not owned
    bool encoderOpen = false;
    // Why the export cannot be completed ("cannot write", ...), or null.  Set
    // on the encoder thread, read by the owner once the thread has ended; the
    // owner reports it, naming the file.
    const char* failure = nullptr;
    // With "cannot write": the errno of the write or close of the IVF file
    // that failed.
    int failureError = 0;
    // The frames in the IVF file, once CloseEncoder has closed it.
    int64_t framesWritten = 0;

protected:
    void run() override;

private:
    // After a failure nothing more is taken: writers get "export over".
    void StopTaking();

    std::atomic<bool> runEnded{false};  // hands the thread's writes over to the waiter
    vpx_codec_enc_cfg_t applied;  // the configuration libvpx works with
};
