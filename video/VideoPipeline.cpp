#include "video/VideoPipeline.h"

#include <QThread>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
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

// The display size mkvmerge states for pictures of w x h pixels that are
// num/den as wide as high ("WxH"), of exactly their shape: the widened
// width where it is whole, else the least multiple of the reduced display
// ratio as high as the pictures.  Empty for square pixels.
std::string DisplayDimensions(int w, int h, int num, int den)
{
    if (num <= 0 || den <= 0 || num == den || w <= 0 || h <= 0)
        return std::string();
    const int64_t wide = int64_t(w) * num;
    if (wide % den == 0 && wide / den <= INT32_MAX)
        return std::to_string(wide / den) + "x" + std::to_string(h);
    int ratioW = 0, ratioH = 0;
    av_reduce(&ratioW, &ratioH, wide, int64_t(h) * den, INT32_MAX);
    const int64_t times = std::max<int64_t>(1, (h + ratioH - 1) / ratioH);
    return std::to_string(ratioW * times) + "x" + std::to_string(ratioH * times);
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

// `path` with the extension of its last name, whatever its length,
// replaced by `extension`, which is appended where the name has none (or
// starts with its only dot).
std::string WithExtension(const std::string& path, const char* extension)
{
    const size_t slash = path.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot <= nameStart)
        return path + extension;
    return path.substr(0, dot) + extension;
}

constexpr size_t kLogRoom = 79;

// " (cause)" for the end of a log line, or nothing where none is known.
std::string InParentheses(const std::string& cause) { return cause.empty() ? cause : " (" + cause + ")"; }

// Whether `at` is inside a UTF-8 character (a continuation byte).
bool InsideCharacter(const std::string& text, size_t at)
{
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// mkvmerge's error line as the log tells it, within a log line: the
// temporary names it was given read as the user's names, a quoted path is
// cut to its file name and, where still too long, at its start; anything
// cut beyond that goes from the middle, never from the end, where mkvmerge
// gives the cause ("... No space left to write to").
std::string MergeErrorLine(std::string error, const std::vector<std::pair<std::string, std::string>>& names)
{
    for (const auto& [path, shown] : names) {
        for (size_t at = path.empty() ? std::string::npos : error.find(path); at != std::string::npos;
             at = error.find(path, at + shown.size()))
            error.replace(at, path.size(), shown);
    }
    std::string line = "mkvmerge: " + error;
    // The quoted names ('name'), the longest cut first.
    struct Span {
        size_t at, size;
    };
    // A quote opens after a blank and closes before a blank, a stop or the
    // end, so that an apostrophe ("can't") is no quote.
    const auto opens = [&line](size_t at) { return at > 0 && line[at - 1] == ' '; };
    const auto closes = [&line](size_t at) {
        return at + 1 == line.size() || std::strchr(" .,:;)", line[at + 1]) != nullptr;
    };
    std::vector<Span> spans;
    for (size_t open = line.find('\''); open != std::string::npos;) {
        if (!opens(open)) {
            open = line.find('\'', open + 1);
            continue;
        }
        size_t close = line.find('\'', open + 1);
        while (close != std::string::npos && !closes(close))
            close = line.find('\'', close + 1);
        if (close == std::string::npos)
            break;
        spans.push_back({open + 1, close - open - 1});
        open = line.find('\'', close + 1);
    }
    for (size_t i = spans.size(); i-- > 0;) {
        const std::string name = line.substr(spans[i].at, spans[i].size);
        const size_t slash = name.find_last_of('/');
        if (slash != std::string::npos && slash + 1 < name.size()) {
            line.replace(spans[i].at, name.size(), name.substr(slash + 1));
            spans[i].size = name.size() - slash - 1;
            for (size_t j = i + 1; j < spans.size(); ++j)
                spans[j].at -= slash + 1;
        }
    }
    constexpr size_t kNameKept = 12;  // bytes of a cut name's end, beside "..."
    while (line.size() > kLogRoom) {
        Span* longest = nullptr;
        for (Span& span : spans)
            if (span.size > kNameKept + 3 && (!longest || span.size > longest->size))
                longest = &span;
        if (!longest)
            break;
        const size_t over = line.size() - kLogRoom + 3;
        size_t cut = longest->size - std::max(kNameKept, longest->size > over ? longest->size - over : 0);
        while (InsideCharacter(line, longest->at + cut))
            ++cut;
        line.replace(longest->at, cut, "...");
        const size_t removed = cut - 3;
        longest->size -= removed;
        for (Span& span : spans)
            if (span.at > longest->at)
                span.at -= removed;
    }
    if (line.size() <= kLogRoom)
        return line;
    // The last clause, after the last ": " or "; ", is the cause: it stays
    // whole, with as much of the start as fits before it.
    const size_t colon = line.rfind(": "), semicolon = line.rfind("; ");
    const size_t clause =
        std::max(colon == std::string::npos ? 0 : colon + 2, semicolon == std::string::npos ? 0 : semicolon + 2);
    const std::string cause = line.substr(clause);
    const std::string gap = " ... ";
    const size_t prefix = std::string("mkvmerge: ").size();
    if (clause <= prefix || cause.size() + gap.size() + prefix > kLogRoom)
        return CutLogLine(line);
    // The start up to a word's end, at least "mkvmerge:".
    size_t end = line.rfind(' ', kLogRoom - cause.size() - gap.size());
    if (end == std::string::npos || end < prefix - 1)
        end = prefix - 1;
    while (end > 0 && line[end - 1] == ' ')
        --end;
    return line.substr(0, end) + gap + cause;
}

}  // namespace

std::string MatroskaName(const std::string& exportPath)
{
    // The export path with its extension, whatever its length, replaced:
    // "Export.webm" gives "Export.mkv", not "Export..mkv".
    return WithExtension(exportPath, ".mkv");
}

std::string IvfName(const std::string& exportPath)
{
    // mkvmerge cannot write over its own input: an export path that already
    // is the Matroska name gets an IVF file of its own beside it.
    return MatroskaName(exportPath) == exportPath ? exportPath + ".ivf" : exportPath;
}

std::string KeptIvfName(const std::string& exportPath)
{
    const std::string ivf = IvfName(exportPath);
    const std::string name = BaseName(ivf);
    if (name.size() >= 4 && ::strcasecmp(name.c_str() + name.size() - 4, ".ivf") == 0)
        return ivf;
    return WithExtension(ivf, ".ivf");
}

int64_t MatroskaVideoFrames(const std::string& path)
{
    // Read as Matroska and nothing else, however its bytes would probe.
    const AVInputFormat* matroska = av_find_input_format("matroska");
    AVFormatContext* format = nullptr;
    if (!matroska || avformat_open_input(&format, path.c_str(), matroska, nullptr) != 0)
        return -1;
    const int video = PlayedVideoStream(format);
    AVPacket* packet = video >= 0 ? av_packet_alloc() : nullptr;
    int64_t frames = packet ? 0 : -1;
    // Packets up to the end of the file or the first that cannot be read.
    while (packet && av_read_frame(format, packet) == 0) {
        if (packet->stream_index == video)
            ++frames;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return frames;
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
    const std::string keptIvf = KeptIvfName(exportPathCopy);
    if (encoder.failure) {
        ivfFile.Discard();
        // A write of the encoded video that failed names that file.
        const std::string line =
            encoder.failureError != 0
                ? LogLine("Exporting failed: cannot write ", BaseName(keptIvf),
                          InParentheses(std::strerror(encoder.failureError)))
                : LogLine(std::string("Exporting failed: ") + encoder.failure + " ", mkvName);
        LogFromThread(3, line.c_str());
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
    const std::string mkvTemp = mkvFile.TempPath();
    std::vector<std::string> command = {"mkvmerge", "-o", mkvTemp, "--ui-language", "en_US", "-A",
                                        "--default-duration", "0:" + RateArgument(info)};
    // The exported pixels keep the source's shape, however cut and rescaled.
    const std::string shown = DisplayDimensions(info.width, info.height, info.aspectNum, info.aspectDen);
    if (!shown.empty())
        command.insert(command.end(), {"--display-dimensions", "0:" + shown});
    command.push_back(ivf);
    std::string mergeError;
    const int rc = RunExternalProgram(command, cancel, &mergeError);
    if (rc == kProgramCancelled) {
        ivfFile.Discard();
        return 10;
    }
    // mkvmerge exits with 1 for warnings; the file is complete then.  What
    // it made replaces the earlier export only when it is a Matroska file
    // that holds every frame encoded, and the encoded video goes only once
    // it has taken the export's place.
    const bool exited = rc == 0 || rc == 1;
    std::string reason, cause;
    if (exited) {
        const int64_t frames = IsMatroska(mkvTemp) ? MatroskaVideoFrames(mkvTemp) : -2;
        if (frames == encoder.framesWritten) {
            if (mkvFile.Commit()) {
                ivfFile.Discard();
                return 0;
            }
            reason = "Matroska file not saved;";
            cause = LogLine("Exporting failed: cannot write ", mkvName, InParentheses(mkvFile.Cause()));
        } else if (frames == -2) {
            reason = "mkvmerge made no Matroska file;";
        } else if (frames < 0) {
            reason = "mkvmerge made a broken Matroska file;";
        } else {
            reason = "mkvmerge wrote " + std::to_string(frames) + " of " + std::to_string(encoder.framesWritten) +
                     " frames;";
        }
    }
    mkvFile.Discard();
    // The encoded video itself is complete: it is kept under its IVF name,
    // unless a file has that name; else a free name beside it.  It is never
    // left under a temporary name, which a later run takes for a leftover.
    const std::string kept = ivfFile.Keep(keptIvf);
    const int killedBy = ProgramSignal(rc);
    const std::string killed = "mkvmerge was killed by signal " + std::to_string(killedBy);
    if (reason.empty())
        reason = rc == kProgramNotStarted ? "mkvmerge could not be started;"
                 : killedBy               ? killed + ";"
                                          : "mkvmerge failed (exit " + std::to_string(rc) + ");";
    // The signal's name (as strsignal gives it, untranslated like the rest
    // of the log) goes into a log line only where the file's whole name
    // still fits beside it.
    const char* signalName = killedBy ? sigdescr_np(killedBy) : nullptr;
    const std::string named = signalName ? killed + " (" + signalName + ");" : reason;
    const auto line = [&](const std::string& middle, const std::string& name, const std::string& back) {
        const std::string whole = LogLine(named + middle, name, back);
        return whole == named + middle + name + back ? whole : LogLine(reason + middle, name, back);
    };
    if (kept.empty()) {
        ivfFile.Discard();
        LogFromThread(3, line(" cannot keep ", BaseName(keptIvf), InParentheses(ivfFile.Cause())).c_str());
    } else {
        std::fprintf(stderr, "%s the export is kept as %s\n", named.c_str(), kept.c_str());
        LogFromThread(3, line(" the export is kept as ", BaseName(kept), "").c_str());
    }
    // The cause: the rename's error, or mkvmerge's own word on why, as it
    // said it, with the names it was given read as the user's.
    if (cause.empty() && !mergeError.empty())
        cause = MergeErrorLine(mergeError, {{mkvTemp, mkvName}, {ivf, BaseName(kept.empty() ? keptIvf : kept)}});
    if (!cause.empty())
        LogFromThread(3, cause.c_str());
    return -1;
}
