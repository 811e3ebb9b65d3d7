/*
 * Fills the Help-menu dialogs' rich text at construction. Each constructor pairs placeholder
 * tokens in its form's HTML with values from the running libraries, the compiler macros or licence
 * files in the Qt resources. FillTextView swaps them into the view's HTML. Plain-text values are
 * escaped first because they land inside markup, while LicenceText already returns HTML and is not
 * escaped again, which would show entities literally. Help only sets up its form.
 */
#include "app/InfoDialogs.h"

#include <QFile>
#include <QSysInfo>
#include <QTextEdit>
#include <opencv2/core/utility.hpp>
#include <qwt_global.h>
#include <vpx/vpx_codec.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswscale/swscale.h>
}

namespace {

// "major.minor.micro" of an FFmpeg library's run-time version number.
QString FFmpegVersion(unsigned version)
{
    // The FFmpeg macros unpack major<<16|minor<<8|micro, so 3804516 gives "58.13.100".
    return QStringLiteral("%1.%2.%3")
        .arg(AV_VERSION_MAJOR(version))
        .arg(AV_VERSION_MINOR(version))
        .arg(AV_VERSION_MICRO(version));
}

// Reads a library string as UTF-8 and escapes it, so characters such as < and & show literally.
QString Html(const char* text) { return QString::fromUtf8(text).toHtmlEscaped(); }

}  // namespace

void FillTextView(QTextEdit* view, const QList<QPair<QString, QString>>& values)
{
    view->hide();
    // The search runs on the HTML the view generates, so a placeholder is found only if it stays
    // one unbroken run of text there.
    QString html = view->toHtml();
    for (const auto& value : values)
        html.replace(value.first, value.second, Qt::CaseSensitive);
    view->setHtml(html);
    view->show();
}

QString LicenceText(const QString& name)
{
    QFile file(QStringLiteral(":/licences/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(licence text %1 missing)").arg(name.toHtmlEscaped());
    // Line breaks as tags: the text passes through the view's HTML once more
    // when the values are filled in, and that trip would fold bare newlines.
    return QString::fromUtf8(file.readAll()).toHtmlEscaped().replace('\n', QLatin1String("<br />"));
}

QString CompilerDescription()
{
#if defined(__clang__)
    // __clang_version__ is trimmed to drop surrounding blanks.
    const QString compiler = QStringLiteral("Clang %1").arg(QStringLiteral(__clang_version__).trimmed());
#elif defined(__GNUC__)
    const QString compiler = QStringLiteral("GCC %1").arg(QStringLiteral(__VERSION__));
#else
    const QString compiler = QStringLiteral("an unknown compiler");
#endif
    // The architecture is the build target's, for example "Clang <version> x86_64".
    return QStringLiteral("%1 %2").arg(compiler, QSysInfo::buildCpuArchitecture());
}

About::About(QWidget* parent) : InfoDialog(parent)
{
    // Every "(Beta)" in the form becomes "(Alpha)", and the GPL-3 placeholder becomes the licence
    // text.
    FillTextView(form->textBrowser, {{"(Beta)", "(Alpha)"}, {"XXXGPL3XXX", LicenceText("GPL-3")}});
}

AboutQt::AboutQt(QWidget* parent) : InfoDialog(parent)
{
    FillTextView(form->textBrowser, {{"XXXQtXXX", Html(qVersion())},
                                     {"XXXGCCXXX", CompilerDescription().toHtmlEscaped()},
                                     {"XXXQwtXXX", Html(QWT_VERSION_STR)},
                                     {"XXXQwtLicenceXXX", LicenceText("Qwt")},
                                     {"XXXLGPL21XXX", LicenceText("LGPL-2.1")},
                                     {"XXXLGPL3XXX", LicenceText("LGPL-3")}});
}

AboutOpenCV::AboutOpenCV(QWidget* parent) : InfoDialog(parent)
{
    // This form's view is textEdit, not textBrowser.
    FillTextView(form->textEdit, {{"XXXOpenCVXXX", Html(cv::getVersionString().c_str())},
                                  {"XXXOpenCVLicenceXXX", LicenceText("OpenCV")},
                                  {"XXXApacheXXX", LicenceText("Apache-2.0")}});
}

AboutCodecs::AboutCodecs(QWidget* parent) : InfoDialog(parent)
{
    // The versions, licence and configuration come from the FFmpeg and libvpx libraries loaded at
    // run time, not from the headers used at build time.
    FillTextView(form->textBrowser, {{"XXXFFmpegXXX", Html(av_version_info())},
                                     {"XXXavformatXXX", FFmpegVersion(avformat_version())},
                                     {"XXXavcodecXXX", FFmpegVersion(avcodec_version())},
                                     {"XXXavutilXXX", FFmpegVersion(avutil_version())},
                                     {"XXXswscaleXXX", FFmpegVersion(swscale_version())},
                                     {"XXXFFmpegLicenceXXX", Html(avcodec_license())},
                                     {"XXXFFmpegConfigurationXXX", Html(avcodec_configuration())},
                                     {"XXXFFmpegCopyrightXXX", LicenceText("FFmpeg")},
                                     {"XXXvpxXXX", Html(vpx_codec_version_str())},
                                     {"XXXvpxLicenceXXX", LicenceText("libvpx")}});
}

// No placeholders: the guide is shown exactly as the form defines it.
Help::Help(QWidget* parent) : InfoDialog(parent) {}
