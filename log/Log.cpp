/*
 * TheLog keeps a bounded list of entries. Once SetupForm has attached it to a widget, it shows
 * them in a text view filtered by four level check boxes, and the latest text is shown elided in a
 * label. Entries added before SetupForm are kept but shown only when a check box toggle rebuilds
 * the view. Levels 0 to 3 have prefixes and filters; any other level never reaches the view.
 */
#include "log/Log.h"

#include <QEvent>
#include <QLabel>
#include <QScrollBar>
#include <QWidget>

#include "forms/LogForm.h"

Log TheLog;

Log::Log() : form(new Ui_Log) {}

Log::~Log()
{
    // The widgets went with their container; only the record and the entries are ours.
    delete form;
    form = nullptr;
    ClearEntries();
}

void Log::SetupForm(QWidget* widget)
{
    form->setupUi(widget);
    container = widget;
    // The check boxes start from the current filter flags. The hidden buttons keep their
    // connections.
    form->checkBoxInit->setChecked(Init);
    form->checkBoxRunning->setChecked(Run);
    form->checkBoxWarnings->setChecked(Warning);
    form->checkBoxErrors->setChecked(Error);
    form->checkBoxDebug->hide();
    form->pushButtonLoad->hide();
    form->pushButtonSave->hide();
    for (QCheckBox* box : {form->checkBoxInit, form->checkBoxRunning, form->checkBoxWarnings, form->checkBoxErrors})
        connect(box, SIGNAL(clicked()), this, SLOT(on_checkBox_toggled()));
    connect(form->pushButtonLoad, SIGNAL(clicked()), this, SLOT(on_pushButtonLoad_clicked()));
    connect(form->pushButtonClear, SIGNAL(clicked()), this, SLOT(on_pushButtonClear_clicked()));
    connect(form->pushButtonSave, SIGNAL(clicked()), this, SLOT(on_pushButtonSave_clicked()));
    // The label's designer text counts as the last action until the first entry is shown.
    lastAction = form->labelLog->text();
    form->labelLog->installEventFilter(this);
}

void Log::ShowLastAction()
{
    QLabel* label = form->labelLog;
    const QString shown =
        label->fontMetrics().elidedText(lastAction, Qt::ElideRight, label->contentsRect().width());
    label->setText(shown);
    label->setToolTip(shown == lastAction ? QString() : lastAction);
}

bool Log::eventFilter(QObject* watched, QEvent* event)
{
    // container is set only by SetupForm. The base result lets the label handle the event as
    // usual.
    if (container && watched == form->labelLog &&
        (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        ShowLastAction();
    return QObject::eventFilter(watched, event);
}

QString Log::Prefix(int level)
{
    switch (level) {
    case 0: return QStringLiteral("Init     ");
    case 1: return QStringLiteral("Run      ");
    case 2: return QStringLiteral("Warning  ");
    case 3: return QStringLiteral("Error    ");
    default: return QString();
    }
}

void Log::Add(int level, const QString text)
{
    auto* entry = new LogEntry{level, text};
    entries.append(entry);
    ShowEntry(entry);
    // Trim runs after showing, so an entry dropped at once by a full list still reaches the view
    // and the label.
    Trim();
}

void Log::ShowEntry(LogEntry* entry)
{
    if (!container)  // kept, shown once the form exists and the view is rebuilt
        return;
    lastAction = entry->text;
    ShowLastAction();
    bool shown = false;
    switch (entry->level) {
    case 0: shown = Init; break;
    case 1: shown = Run; break;
    case 2: shown = Warning; break;
    case 3: shown = Error; break;
    default: break;
    }
    if (!shown)
        return;
    // The newest line is the one to see, wherever the view was scrolled to.
    QPlainTextEdit* view = form->plainTextEdit;
    view->appendPlainText(Prefix(entry->level) + entry->text);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
}

void Log::Trim()
{
    // Oldest entries go first; the view keeps its lines until the next rebuild.
    while (entries.size() > maximum)
        delete entries.takeFirst();
}

void Log::ClearEntries()
{
    qDeleteAll(entries);
    entries = QList<LogEntry*>();
}

void Log::on_pushButtonLoad_clicked() { Add(2, QStringLiteral("Not Supported")); }

void Log::on_pushButtonSave_clicked() { Add(2, QStringLiteral("Not Supported")); }

void Log::on_pushButtonClear_clicked()
{
    if (container)
        form->plainTextEdit->clear();
    ClearEntries();
}

void Log::on_checkBox_toggled()
{
    if (!container)
        return;
    Init = form->checkBoxInit->isChecked();
    Run = form->checkBoxRunning->isChecked();
    Warning = form->checkBoxWarnings->isChecked();
    Error = form->checkBoxErrors->isChecked();
    // The view is rebuilt from the kept entries, so checking a level again brings its lines back,
    // up to maximum entries. Each replayed entry also rewrites the label, ending at the newest.
    form->plainTextEdit->clear();
    Trim();
    for (LogEntry* entry : entries)
        ShowEntry(entry);
}
