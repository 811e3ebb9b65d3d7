#include "video/VideoPipeline.h"

#include <QThread>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "files/FileTargets.h"
#include "files/NewFile.h"
#include "log/LogLine.h"
#include "log/LogQueue.h"
#include "video/BgrPicture.h"
#include "video/ExternalProgram.h"

namespace {

constexpr int kStartWaits = 100;  // 10 ms each

// The rate as mkvmerge reads it: "25p", or a fraction such as "30000/1001p".
std::string RateArgument(const FrameInfo& info)
{
    if (info.rateNum > 0 && info.rateDen > 1)
        return std::to_string(info.rateNum) + "/" + std::to_string(info.rateDen) + "p";
    if (info.rateNum > 0 && info.rateDen == 1)
        return std::to_string(info.rateNum) + "p";
    return std::to_string(info.fps) + "p";
}

// Whether the file starts as a Matroska file does (the EBML header's ID).
bool IsMatroska(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    unsigned char magic[4] = {};
    const bool read = std::fread(magic, sizeof magic, 1, file) == 1;
    std::fclose(file);
    return read && magic[0] == 0x1A && magic[1] == 0x45 && magic[2] == 0xDF && magic[3] == 0xA3;
}

}  // namespace

std::string MatroskaName(const std::string& exportPath)
{
    // The export path with its extension, whatever its length, replaced:
    // "Export.webm" gives "Export.mkv", not "Export..mkv".
    const size_t slash = exportPath.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = exportPath.find_last_of('.');
    if (dot == std::string::npos || dot <= nameStart)  // no extension (or a name that starts with the dot)
        return exportPath + ".mkv";
    return exportPath.substr(0, dot) + ".mkv";
}

std::string IvfName(const std::string& exportPath)
{
    // mkvmerge cannot write over its own input: an export path that already
    // is the Matroska name gets an IVF file of its own beside it.
    return MatroskaName(exportPath) == exportPath ? exportPath + ".ivf" : exportPath;
}

VideoPipeline::VideoPipeline() : sourceRing(new FrameRing), exportRing(new FrameRing) {}

VideoPipeline::~VideoPipeline()
{
    reader.running = false;
    exportRunning = false;
    Finish();
    delete sourceRing;
    delete exportRing;
    sws_freeContext(exportConverter);
}

int VideoPipeline::OpenAndStart(const char* path)
{
    // A pipeline still active (its reader at the end of the stream) lets go
    // of its old source first, so no thread is left on replaced objects.
    if (active)
        Finish();
    const int rc = reader.Open(path, sourceRing, &info);
    if (rc != 0)
        return rc;
    active = true;
    reader.StartRun();
    for (int i = 0; i < kStartWaits && !reader.running; ++i)
        QThread::usleep(10000);
    return 0;
}

int VideoPipeline::OpenSource(const char* path)
{
    const int rc = OpenAndStart(path);
    if (rc == 0)
        state = 0;
    return rc;
}

int VideoPipeline::ReadFrame(cv::Mat& frame)
{
    cv::Mat* slot = sourceRing->AcquireReadSlot();
    if (!slot)
        return 1;
    // The slot's picture is handed over instead of copied, and the slot takes
    // the caller's previous buffer for the reader to fill later: only a
    // picture made by the reader that nothing else shares, never one still in
    // use elsewhere or memory the caller does not own.  The acquire load pairs
    // with the release of another thread's last copy, whose use of the
    // picture then comes before the reader's next write.
    const bool reusable = frame.u && __atomic_load_n(&frame.u->refcount, __ATOMIC_ACQUIRE) == 1 && IsBgrPicture(frame);
    if (!reusable)
        frame.release();
    cv::swap(*slot, frame);
    return 0;
}

int VideoPipeline::StartExport(const char* sourcePath, const char* path)
{
    codecIndex = 1;
    const std::string target = path ? path : "";
    // Nothing that the export writes may end on the source, under any name.
    for (const std::string& output : {IvfName(target), MatroskaName(target)}) {
        if (sourcePath && SameFile(sourcePath, output)) {
            LogFromThread(3, LogLine("Export refused: ", BaseName(output), " is the source video").c_str());
            return -1;
        }
    }
    // What would stop mkvmerge's file from taking its place is told now,
    // before any frame is encoded.
    const std::string refusal = TargetRefusal("Export refused: ", MatroskaName(target));
    if (!refusal.empty()) {
        LogFromThread(3, refusal.c_str());
        return -1;
    }
    const int rc = OpenAndStart(sourcePath);
    if (rc != 0)
        return rc;
    state = 1;
    matroskaPath = MatroskaName(target);
    exportPathCopy = IvfName(target);
    exportPath = exportPathCopy.c_str();
    discard = false;
    exportRunning = true;
    exportRing->runFlag = &exportRunning;
    return 0;
}

int VideoPipeline::WriteFrame(const cv::Mat& frame)
{
    if (frame.type() != CV_8UC3 && !frame.empty())
        return 2;  // the encoder reads 8-bit BGR only
    if (state == 1) {
        if (!exportRunning)
            return 2;
        info.width = frame.cols;
        info.height = frame.rows;
        // The IVF data go into a file of their own beside the export, which
        // takes the user's name only once it is complete.
        // The IVF name is only ever taken while it is free (see Keep).
        if (!ivfFile.Open(exportPathCopy, ".ivf", false)) {
            LogFromThread(3, LogLine("Exporting failed: cannot write in the folder of ", BaseName(matroskaPath)).c_str());
            Finish();
            return -1;
        }
        ivfFile.Close();
        const int rc = encoder.InitEncoder(ivfFile.TempPath().c_str(), &info, &ExportCodecs[codecIndex], exportRing);
        if (rc < 0) {
            ivfFile.Discard();
            Finish();
            return rc;
        }
        state = 3;
        exportRing->Reset();
        encoder.start(QThread::InheritPriority);
    }
    if (state != 3)
        return 2;
    cv::Mat* slot = exportRing->AcquireWriteSlot();
    if (!slot)
        return 2;
    // Converted here, on the writer's thread, instead of copied: the encoder
    // thread, which bounds the export's speed, then only encodes.
    if (!ConvertToI420(frame, info.width, info.height, &exportConverter, *slot))
        return 2;
    exportRing->CommitWrite();
    return 0;
}

int VideoPipeline::Finish()
{
    if (!active)
        return 0;
    exportRunning = false;
    reader.Close();
    int rc = 0;
    if (state == 3)
        rc = FinishExport();
    state = 0;
    active = false;
    discard = false;
    return rc;
}

int VideoPipeline::Abandon()
{
    reader.running = false;
    exportRunning = false;
    discard = true;
    return Finish();
}

int VideoPipeline::FinishExport()
{
    // The encoder drains the ring, flushes and ends now that the flag is clear.
    encoder.WaitForEnd();
    const bool wrote = encoder.encoderOpen;
    encoder.CloseEncoder();
    if (!wrote) {
        ivfFile.Discard();
        return 0;
    }
    const std::string ivf = ivfFile.TempPath();
    // From here on a failure removes what this export wrote; an earlier
    // export under the same names stays as it was.
    const std::string mkvName = BaseName(matroskaPath);
    if (encoder.failure) {
        ivfFile.Discard();
        LogFromThread(3, LogLine(std::string("Exporting failed: ") + encoder.failure + " ", mkvName).c_str());
        return -1;
    }
    // A stop requested by now throws the export away as an abandon does.
    if (discard || (cancel && cancel())) {
        ivfFile.Discard();
        return 10;
    }
    // A link is followed; a folder or a device is never replaced.
    NewFile mkvFile;
    if (!mkvFile.Open(matroskaPath, ".mkv") || !mkvFile.Close()) {
        ivfFile.Discard();
        const std::string refusal = TargetRefusal("Export refused: ", matroskaPath);
        LogFromThread(3, !refusal.empty() ? refusal.c_str()
                                          : LogLine("Exporting failed: cannot write in the folder of ", mkvName).c_str());
        return -1;
    }
    // An argument list, no shell: names reach mkvmerge as they are.  It
    // speaks English whatever the user's locale, so that its "Error:" line,
    // the reason told in the log, is found.
    const std::vector<std::string> command = {"mkvmerge", "-o", mkvFile.TempPath(), "--ui-language", "en_US", "-A",
                                              "--default-duration", "0:" + RateArgument(info), ivf};
    std::string mergeError;
    const int rc = RunExternalProgram(command, cancel, &mergeError);
    if (rc == kProgramCancelled) {
        ivfFile.Discard();
        return 10;
    }
    // mkvmerge exits with 1 for warnings; the file is complete then.  What
    // it made replaces the earlier export only when it is a Matroska file.
    const bool exited = rc == 0 || rc == 1;
    if (exited && IsMatroska(mkvFile.TempPath())) {
        ivfFile.Discard();
        if (mkvFile.Commit())
            return 0;
        LogFromThread(3, LogLine("Exporting failed: cannot write ", mkvName).c_str());
        return -1;
    }
    mkvFile.Discard();
    // The encoded video itself is complete: it takes the export's IVF name,
    // unless a file has that name; else a free name beside it.  It is never
    // left under a temporary name, which a later run takes for a leftover.
    const std::string kept = ivfFile.Keep(exportPathCopy);
    const int killedBy = ProgramSignal(rc);
    const std::string killed = "mkvmerge was killed by signal " + std::to_string(killedBy);
    const std::string reason = rc == kProgramNotStarted ? "mkvmerge could not be started;"
                               : exited                 ? "mkvmerge made no Matroska file;"
                               : killedBy               ? killed + ";"
                                                        : "mkvmerge failed (exit " + std::to_string(rc) + ");";
    // The signal's name (as strsignal gives it, untranslated like the rest
    // of the log) goes into a log line only where the file's whole name
    // still fits beside it.
    const char* signalName = killedBy ? sigdescr_np(killedBy) : nullptr;
    const std::string named = signalName ? killed + " (" + signalName + ");" : reason;
    const auto line = [&](const std::string& middle, const std::string& name) {
        const std::string whole = LogLine(named + middle, name);
        return whole == named + middle + name ? whole : LogLine(reason + middle, name);
    };
    if (kept.empty()) {
        ivfFile.Discard();
        LogFromThread(3, line(" no free name beside ", BaseName(exportPathCopy)).c_str());
    } else {
        std::fprintf(stderr, "%s the export is kept as %s\n", named.c_str(), kept.c_str());
        LogFromThread(3, line(" the export is kept as ", BaseName(kept)).c_str());
    }
    // mkvmerge's own word on why, as it said it.
    if (!mergeError.empty())
        LogFromThread(3, CutLogLine("mkvmerge: " + mergeError).c_str());
    return -1;
}
