#pragma once
// The one log of the program: a bounded list of entries, the "Last Action:"
// label and a text view filtered by four level switches.  GUI thread only;
// other threads post through LogFromThread (log/LogQueue.h).
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;
class Ui_Log;

// 0 Init, 1 Run, 2 Warning, 3 Error, 4 progress, 5 debug (4, 5 and any other
// value show only in the label).
using LogLevel = int;

struct LogEntry {
    int level;
    QString text;
};

class Log : public QObject {
    Q_OBJECT
public:
    Log();
    ~Log() override;

    // Builds the log's form on the given container and wires its controls.
    void SetupForm(QWidget* container);

    void Add(int level, const QString text);
    void ShowEntry(LogEntry* entry);
    void Trim();
    void ClearEntries();

    // For the tests and the owner: read access to the kept entries.
    const QList<LogEntry*>& Entries() const { return entries; }
    Ui_Log* Form() const { return form; }

    static QString Prefix(int level);  // 9 characters for 0..3, empty otherwise

    // Cuts the label's line anew when the label's width or font changes.
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void on_pushButtonLoad_clicked();
    void on_pushButtonClear_clicked();
    void on_pushButtonSave_clicked();
    void on_checkBox_toggled();

private:
    // The last line in the "Last Action:" label, cut with an ellipsis where
    // it is wider than the label, the whole line its tooltip then.
    void ShowLastAction();

    Ui_Log* form;
    QString lastAction;  // the label's line, whole
    QList<LogEntry*> entries;
    bool Init = true;
    bool Run = true;
    bool Warning = true;
    bool Error = true;
    int maximum = 1000;
    // The widget the form was built on; null before that and once it is gone
    // (entries are then only kept, as before the form existed).
    QPointer<QWidget> container;
};

// The program's log, alive from static initialisation to exit.
extern Log TheLog;
