/*
 * Four form classes each build one information window around a single text widget. Their setupUi
 * passes the dialog, its object name, a first size, a flag and the widget's object name to
 * SetUpTextDialog. It keeps the widget that call returns and only then calls retranslateUi, which
 * sets the title and the HTML. retranslateUi writes through that widget, so calling it before
 * setupUi would dereference a null pointer. Each HTML page is one source string for
 * QCoreApplication::translate under the form's own context, so a translation carries a whole page,
 * placeholders included.
 */
#pragma once
// Forms of the four information windows on Kavoret and the libraries it uses.
// Words in the form XXX...XXX are placeholders that the dialogs replace with
// values of the running program: library versions and licence texts.
#include <QtCore/QCoreApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QTextEdit>

#include "forms/TextDialogForm.h"

// The window with the program's description, terms and GPL text. Its one placeholder sits inside a
// pre element, so the inserted licence keeps its line breaks and spacing.
class Ui_About {
public:
    QHBoxLayout* horizontalLayout = nullptr;
    QTextBrowser* textBrowser = nullptr;

    void setupUi(QDialog* About)
    {
        // A first size of 580 by 739. The layout member is handed to SetUpTextDialog together with
        // the widget's name; no other code in this class uses it.
        textBrowser = SetUpTextDialog<QTextBrowser>(About, "About", QSize(580, 739), true, "textBrowser",
                                                    horizontalLayout);
        retranslateUi(About);
    }

    void retranslateUi(QDialog* About)
    {
        // The title's source text is "Dialog" in all four forms, so only the context string tells
        // their translations apart.
        About->setWindowTitle(QCoreApplication::translate("About", "Dialog", nullptr));
        // setHtml replaces the whole document. Every later call therefore puts the placeholders
        // back, and whatever filled them in has to run again afterwards. The logo's ':/' path is
        // read from Qt's resource system, not from the disk.
        textBrowser->setHtml(QCoreApplication::translate("About", R"(<html><body>
<p align="center"><img src=":/l/Logos/logo-large.png" width="200" /></p>
<h1 align="center">Kavoret</h1>
<p align="center"><b>Version 0.4.1 (Beta)</b></p>
<p align="center">Steadies shaky video: it follows the camera's motion from frame to frame,
lets you shape a calm camera path and writes a stabilized copy of the clip.</p>
<h3>Terms of use</h3>
<p>Kavoret is free software: you may use it for any purpose, study and change it,
and pass on copies of it, changed or not, under the terms of the GNU General Public License
as published by the Free Software Foundation, either version 3 of the License or (at your
option) any later version. Kavoret links the FFmpeg libraries as Debian builds them, and those
are licensed under the GNU GPL; Kavoret as a whole is therefore distributed under the GPL.
The full text of the licence follows below.</p>
<p>The libraries Kavoret builds on keep their own licences; "About Qt", "About OpenCV" and
"About Codecs" in the Help menu show them.</p>
<h3>No warranty</h3>
<p>Kavoret comes with no warranty whatsoever, to the extent the law allows. It is offered as
it is, without any promise that it works or suits a particular purpose. You use it at your own
risk: keep a copy of your original videos, and check every result before you delete anything.
Neither the authors nor anyone who passes Kavoret on are liable for any damage or loss that
follows from using it or from being unable to use it.</p>
<h3>Reporting problems</h3>
<p>Please report problems and wishes in the Kavoret project's issue tracker. Say what you did,
what you expected and what happened instead, and attach the log (the "Save" button of the
"Logging" box) and, where you can, a short clip that shows the problem.</p>
<h3>GNU General Public License, version 3</h3>
<pre>XXXGPL3XXX</pre>
</body></html>)",
                                                         nullptr));
    }
};

// The window on Qt and Qwt. Its page holds six placeholders: the Qt version, the compiler, the Qwt
// version, the Qwt licence and the texts of LGPL 2.1 and LGPL 3.
class Ui_AboutQt {
public:
    QHBoxLayout* horizontalLayout = nullptr;
    QTextBrowser* textBrowser = nullptr;

    void setupUi(QDialog* AboutQt)
    {
        textBrowser = SetUpTextDialog<QTextBrowser>(AboutQt, "AboutQt", QSize(519, 669), true, "textBrowser",
                                                    horizontalLayout);
        // This call must stay after the assignment above, because retranslateUi writes through
        // textBrowser.
        retranslateUi(AboutQt);
    }

    void retranslateUi(QDialog* AboutQt)
    {
        AboutQt->setWindowTitle(QCoreApplication::translate("AboutQt", "Dialog", nullptr));
        textBrowser->setHtml(QCoreApplication::translate("AboutQt", R"(<html><body>
<h2>Qt</h2>
<p>Kavoret uses the Qt library, version XXXQtXXX, and was built with XXXGCCXXX.
Qt is used under the terms of the GNU Lesser General Public License, version 3.</p>
<p>Qt is a cross-platform application framework of The Qt Company and the Qt Project. It is
offered under commercial licences and under open-source licences (the GNU LGPL version 3 and
the GNU GPL versions 2 and 3); Kavoret uses the open-source edition that the Debian project
ships, unchanged and linked dynamically, so the Qt libraries on your system can be replaced by
other builds of the same version. The source code of Qt is available from the Qt Project and
from Debian.</p>
<h2>Qwt</h2>
<p>The plots of Kavoret are drawn with Qwt, version XXXQwtXXX (the Qwt project,
https://qwt.sourceforge.io), used under the Qwt License, Version 1.0, which is the GNU LGPL
version 2.1 with the exceptions below. This is the licence as Debian's Qwt package states it:</p>
<pre>XXXQwtLicenceXXX</pre>
<h2>GNU Lesser General Public License, version 2.1</h2>
<pre>XXXLGPL21XXX</pre>
<h2>GNU Lesser General Public License, version 3</h2>
<p>The LGPL version 3 adds its terms to those of the GNU General Public License version 3,
whose text the window "About Kavoret" shows.</p>
<pre>XXXLGPL3XXX</pre>
</body></html>)",
                                                         nullptr));
    }
};

// The only form built on a QTextEdit instead of a QTextBrowser, so its widget is reached as
// textEdit. Code that treats all four windows alike cannot look for a textBrowser member here.
class Ui_AboutOpenCV {
public:
    QHBoxLayout* horizontalLayout = nullptr;
    QTextEdit* textEdit = nullptr;

    void setupUi(QDialog* AboutOpenCV)
    {
        textEdit = SetUpTextDialog<QTextEdit>(AboutOpenCV, "AboutOpenCV", QSize(559, 557), true, "textEdit",
                                              horizontalLayout);
        retranslateUi(AboutOpenCV);
    }

    void retranslateUi(QDialog* AboutOpenCV)
    {
        AboutOpenCV->setWindowTitle(QCoreApplication::translate("AboutOpenCV", "Dialog", nullptr));
        textEdit->setHtml(QCoreApplication::translate("AboutOpenCV", R"(<html><body>
<h2>OpenCV</h2>
<p>Kavoret tracks and warps the video frames with the Open Source Computer Vision Library
(OpenCV), version XXXOpenCVXXX. OpenCV is licensed under the Apache License, Version 2.0;
parts of its source remain under the 3-clause BSD licence. Debian's package states the
copyright and licences as follows:</p>
<pre>XXXOpenCVLicenceXXX</pre>
<h2>Apache License, Version 2.0</h2>
<pre>XXXApacheXXX</pre>
</body></html>)",
                                                      nullptr));
    }
};

// The window on FFmpeg and libvpx. Besides versions and licence texts, its placeholders take a
// licence name inside a sentence and the build's configuration options inside a pre element.
class Ui_AboutCodecs {
public:
    QHBoxLayout* horizontalLayout = nullptr;
    QTextBrowser* textBrowser = nullptr;

    void setupUi(QDialog* AboutCodecs)
    {
        // The only form that passes false as the fourth argument; the other three pass true.
        textBrowser = SetUpTextDialog<QTextBrowser>(AboutCodecs, "AboutCodecs", QSize(662, 751), false,
                                                    "textBrowser", horizontalLayout);
        retranslateUi(AboutCodecs);
    }

    void retranslateUi(QDialog* AboutCodecs)
    {
        AboutCodecs->setWindowTitle(QCoreApplication::translate("AboutCodecs", "Dialog", nullptr));
        // The list always shows these four libraries, each with its own version placeholder.
        textBrowser->setHtml(QCoreApplication::translate("AboutCodecs", R"(<html><body>
<h2>FFmpeg</h2>
<p>Kavoret reads video with the FFmpeg libraries, FFmpeg version XXXFFmpegXXX:</p>
<ul>
<li>libavformat XXXavformatXXX</li>
<li>libavcodec XXXavcodecXXX</li>
<li>libavutil XXXavutilXXX</li>
<li>libswscale XXXswscaleXXX</li>
</ul>
<p>These libraries are licensed under the XXXFFmpegLicenceXXX. They were built with the
configuration options</p>
<pre>XXXFFmpegConfigurationXXX</pre>
<p>Debian's package states the copyright and licences of FFmpeg as follows:</p>
<pre>XXXFFmpegCopyrightXXX</pre>
<h2>libvpx</h2>
<p>Kavoret encodes the stabilized video as VP8 with the WebM project's libvpx, version
XXXvpxXXX, licensed under the 3-clause BSD licence. Debian's package states it as follows:</p>
<pre>XXXvpxLicenceXXX</pre>
</body></html>)",
                                                         nullptr));
    }
};
