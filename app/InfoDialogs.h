#pragma once
// The five information windows of the Help menu: About (Kavoret and its
// terms), AboutQt (Qt, Qwt and the LGPL), AboutOpenCV, AboutCodecs (FFmpeg and
// libvpx) and Help (the quick-start guide).  Each shows one rich text; the
// library versions and licence texts in it are those of the running program.
// The main window sets the titles; AboutCodecs keeps its form's "Dialog".
#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

#include "forms/AboutForms.h"
#include "forms/HelpForm.h"

class QTextEdit;

// Replaces, at every occurrence and case-sensitively, each placeholder by its
// value in the HTML of view (hidden meanwhile).  Values are HTML.
void FillTextView(QTextEdit* view, const QList<QPair<QString, QString>>& values);

// A compiled-in licence text (":/licences/<name>") as HTML, its lines kept.
QString LicenceText(const QString& name);

// "GCC <version> <architecture>" of the compiler that built the program.
QString CompilerDescription();

template <class Form>
class InfoDialog : public QDialog {
public:
    explicit InfoDialog(QWidget* parent = nullptr) : QDialog(parent), form(new Form) { form->setupUi(this); }
    ~InfoDialog() override { delete form; }
    InfoDialog(const InfoDialog&) = delete;
    InfoDialog& operator=(const InfoDialog&) = delete;

protected:
    Form* form;
};

class About : public InfoDialog<Ui_About> {
    Q_OBJECT
public:
    explicit About(QWidget* parent = nullptr);
};

class AboutQt : public InfoDialog<Ui_AboutQt> {
    Q_OBJECT
public:
    explicit AboutQt(QWidget* parent = nullptr);
};

class AboutOpenCV : public InfoDialog<Ui_AboutOpenCV> {
    Q_OBJECT
public:
    explicit AboutOpenCV(QWidget* parent = nullptr);
};

class AboutCodecs : public InfoDialog<Ui_AboutCodecs> {
    Q_OBJECT
public:
    explicit AboutCodecs(QWidget* parent = nullptr);
};

class Help : public InfoDialog<Ui_Help> {
    Q_OBJECT
public:
    explicit Help(QWidget* parent = nullptr);
};
