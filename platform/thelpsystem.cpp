// SPDX-License-Identifier: MIT
#include "platform/thelpsystem.h"

#include "platform/helppopup.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QList>
#include <QListWidget>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QVariant>

namespace {

// A help file larger than this is not a help file of ours.
constexpr qint64 kMaxHelpFileSize = 4 * 1024 * 1024;

// Name of the dynamic property that gives a widget or action its topic number; helpContextFor()
// reads it.
const char *const kHelpContextProperty = "helpContext";

// The help state shared by the whole program: the chosen file and, once read, its topics.
// setHelpFile() replaces the struct as a whole, so topics of one file are never kept under the
// name of another.
struct HelpFileCache
{
    QString file; // as set
    bool loaded = false; // topics hold the whole file
    // The located path, used to name the file when a topic is missing.
    QString loadedFrom;
    QHash<int, HelpTopic> topics;
    QList<int> order; // topic numbers in file order
};

HelpFileCache &cache()
{
    static HelpFileCache c;
    return c;
}

// Empty by default; showMessage() then opens a message box.
THelpSystem::MessageSink &messageSink()
{
    static THelpSystem::MessageSink s;
    return s;
}

// Empty by default; showPopupAt() then opens a real popup.
THelpSystem::PopupSink &popupSink()
{
    static THelpSystem::PopupSink s;
    return s;
}

QString displayName(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    // A path that ends in "/" has no file name, so it is shown whole.
    return name.isEmpty() ? path : name;
}

// Reads the whole help file into the cache; on failure returns the message to show.
std::optional<QString> loadHelpFile()
{
    HelpFileCache &c = cache();
    // Only a complete read sets this flag, so a missing or unreadable file is tried again at the
    // next request.
    if (c.loaded)
        return std::nullopt;
    const QString path = THelpSystem::locateHelpFile(c.file);
    if (c.file.isEmpty() || !QFileInfo::exists(path))
        return QStringLiteral("The help file %1 could not be found.")
            .arg(displayName(c.file.isEmpty() ? QStringLiteral("(none)") : path));
    QFile file(path);
    // The size is checked before readAll(), so an oversized file is not pulled into memory.
    // Exactly 4 MiB still passes.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxHelpFileSize)
        return QStringLiteral("The help file %1 could not be read.").arg(displayName(path));
    const QString content = QString::fromUtf8(file.readAll());
    // readAll() does not report failure in its result, so a broken read can be told from a short
    // file only by the error state.
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("The help file %1 could not be read.").arg(displayName(path));

    // "[topic 12] Rounding" gives 12 and "Rounding"; the title may be empty. The limit of nine
    // digits keeps the number within an int, as 999999999 still fits.
    static const QRegularExpression header(QStringLiteral(R"(^\[topic\s+(\d{1,9})\]\s*(.*)$)"),
        QRegularExpression::CaseInsensitiveOption);
    QHash<int, HelpTopic> topics;
    QList<int> order;
    HelpTopic current;
    QStringList lines;
    bool inTopic = false;
    // Ends the section being read: drops blank lines at both ends and stores the rest as the
    // topic's text. Lines before the first header belong to no topic and are not kept.
    const auto finish = [&] {
        if (!inTopic)
            return;
        while (!lines.isEmpty() && lines.constFirst().trimmed().isEmpty())
            lines.removeFirst();
        while (!lines.isEmpty() && lines.constLast().trimmed().isEmpty())
            lines.removeLast();
        current.text = lines.join(QLatin1Char('\n'));
        // The first section of a number counts; a repeated number is ignored.
        if (!topics.contains(current.number)) {
            topics.insert(current.number, current);
            order.append(current.number);
        }
        // Needed for a repeated number too, or its lines would run into the next topic.
        lines.clear();
    };
    const QStringList fileLines = content.split(QLatin1Char('\n'));
    for (QString line : fileLines) {
        // The split is at "\n" only, so a file with "\r\n" line ends leaves a "\r" on each line.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Such lines are left out inside topics as well; a "#" after a blank stays part of the
        // text.
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const QRegularExpressionMatch match = header.match(line);
        if (match.hasMatch()) {
            // Stores the section before, so it has to run before `current` is overwritten.
            finish();
            inTopic = true;
            current = HelpTopic { match.captured(1).toInt(), match.captured(2).trimmed(), {} };
            continue;
        }
        if (inTopic)
            lines.append(line);
    }
    // The last section has no header after it to end it.
    finish();

    // The cache is written only here, after the whole file was parsed, so a failed read leaves it
    // as it was.
    c.topics = std::move(topics);
    c.order = std::move(order);
    c.loaded = true;
    c.loadedFrom = path;
    return std::nullopt;
}

// The topic, or the message that says why there is none.
std::optional<HelpTopic> findTopic(int number, QString *error)
{
    if (const std::optional<QString> failure = loadHelpFile()) {
        *error = *failure;
        return std::nullopt;
    }
    const auto it = cache().topics.constFind(number);
    if (it == cache().topics.constEnd()) {
        *error = QStringLiteral("Help topic %1 was not found in %2.")
                     .arg(number)
                     .arg(displayName(cache().loadedFrom));
        return std::nullopt;
    }
    // Returns a copy, which stays valid when setHelpFile() empties the cache.
    return *it;
}

void showMessage(QWidget *parent, const QString &text)
{
    // With a sink set no box opens, so the nested event loop of exec() does not run.
    if (messageSink()) {
        messageSink()(parent, THelpSystem::title(), text);
        return;
    }
    // The text names the help file, which may be named anything: shown as it stands.
    QMessageBox box(QMessageBox::Information, THelpSystem::title(), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The topic text as rich text: paragraphs split at empty lines, lines inside a paragraph
// joined, lines starting with "- " as a bulleted list.
QString bodyHtml(const QString &text)
{
    QString html;
    const QStringList paragraphs = text.split(QRegularExpression(QStringLiteral(R"(\n\s*\n)")));
    for (const QString &paragraph : paragraphs) {
        QString running;
        bool inList = false;
        // Closes the paragraph collected so far. It runs before a list opens, which keeps text and
        // list in their order.
        const auto flushRunning = [&] {
            if (!running.isEmpty())
                html += QStringLiteral("<p>") + running + QStringLiteral("</p>");
            running.clear();
        };
        // The lines "Units:", "- metre" and " or foot" become "<p>Units:</p><ul><li>metre or
        // foot</li></ul>". While a list is open, the HTML ends with "</li>"; a continued line is
        // inserted 5 characters before the end, in front of that tag.
        for (const QString &raw : paragraph.split(QLatin1Char('\n'))) {
            const QString line = raw.trimmed();
            if (line.isEmpty())
                continue;
            // Tested on the trimmed line and before the continuation case, so an indented "- "
            // starts a new item and does not continue the last one.
            if (line.startsWith(QLatin1String("- "))) {
                flushRunning();
                if (!inList)
                    html += QStringLiteral("<ul>");
                inList = true;
                html += QStringLiteral("<li>") + line.mid(2).toHtmlEscaped()
                    + QStringLiteral("</li>");
            } else if (inList && raw.startsWith(QLatin1Char(' '))) {
                // An indented line continues the list item before it.
                html.insert(html.size() - 5, QLatin1Char(' ') + line.toHtmlEscaped());
            } else {
                // A line that is neither indented nor an item ends the list and starts a new
                // paragraph.
                if (inList)
                    html += QStringLiteral("</ul>");
                inList = false;
                if (!running.isEmpty())
                    running += QLatin1Char(' ');
                running += line.toHtmlEscaped();
            }
        }
        // A list and running text are never open together: a new item flushes the text, and new
        // text closes the list.
        if (inList)
            html += QStringLiteral("</ul>");
        flushRunning();
    }
    return html;
}

QString popupHtml(const HelpTopic &topic)
{
    // Title and text are escaped, so "a < b" in the help file shows as written.
    return QStringLiteral("<p><b>") + topic.title.toHtmlEscaped() + QStringLiteral("</b></p>")
        + bodyHtml(topic.text);
}

QString pageHtml(const HelpTopic &topic)
{
    return QStringLiteral("<h3>") + topic.title.toHtmlEscaped() + QStringLiteral("</h3>")
        + bodyHtml(topic.text);
}

// The help window: a contents list of every topic of the file beside the topic it shows.
// Choosing an entry (a click, or the arrow keys in the list) shows that topic.
class HelpWindow : public QDialog
{
public:
    explicit HelpWindow(QWidget *owner)
        : QDialog(owner)
        , m_contents(new QListWidget(this))
        , m_browser(new QTextBrowser(this))
    {
        // showWindow() looks for an existing window by this name, so the two have to match.
        setObjectName(QStringLiteral("HelpWindow"));
        setWindowTitle(THelpSystem::title());
        setModal(false);
        auto *heading = new QLabel(QStringLiteral("&Contents"), this);
        heading->setBuddy(m_contents);
        m_contents->setObjectName(QStringLiteral("HelpContents"));
        m_contents->setAccessibleName(QStringLiteral("Contents"));
        m_browser->setObjectName(QStringLiteral("HelpBrowser"));
        // Keeps the browser from loading a linked page itself; its content comes from showTopic().
        m_browser->setOpenLinks(false);
        auto *side = new QVBoxLayout;
        side->addWidget(heading);
        side->addWidget(m_contents);
        auto *layout = new QHBoxLayout(this);
        layout->addLayout(side);
        layout->addWidget(m_browser, 1);
        resize(660, 440);
        // The row is -1 when no entry is current; item() then returns null and the shown topic
        // stays.
        connect(m_contents, &QListWidget::currentRowChanged, this, [this](int row) {
            if (QListWidgetItem *entry = m_contents->item(row))
                showTopic(entry->data(Qt::UserRole).toInt());
        });
    }

    // Shows topic `number`; false (and a message) when there is none.
    bool showTopic(int number)
    {
        QString error;
        const std::optional<HelpTopic> topic = findTopic(number, &error);
        if (!topic) {
            // While the window is not yet visible, the message belongs to its owner.
            showMessage(isVisible() ? this : parentWidget(), error);
            return false;
        }
        m_browser->setHtml(pageHtml(*topic));
        // Has to be set before fillContents(), which marks the entry of m_topic.
        m_topic = number;
        fillContents();
        return true;
    }

    int currentTopic() const { return m_topic; }

private:
    // The entries follow the file (read again when another file was set); the shown topic's
    // entry is the current one.
    void fillContents()
    {
        // Filling the list and setting its row would otherwise emit currentRowChanged() and call
        // showTopic() again from inside itself.
        const QSignalBlocker blocker(m_contents);
        if (m_listed != cache().order) {
            m_contents->clear();
            for (const int number : std::as_const(cache().order)) {
                // Given the list as parent, the item adds itself at the end and is owned by the
                // list, so clear() deletes it.
                auto *entry = new QListWidgetItem(cache().topics[number].title, m_contents);
                entry->setData(Qt::UserRole, number);
            }
            m_listed = cache().order;
            // Wide enough for the longest title beside the scroll bar.
            m_contents->setFixedWidth(m_contents->sizeHintForColumn(0)
                + 2 * m_contents->frameWidth() + m_contents->verticalScrollBar()->sizeHint().width()
                + 4);
        }
        // Entries were added in the order of m_listed, so a topic's position there is its row.
        m_contents->setCurrentRow(static_cast<int>(m_listed.indexOf(m_topic)));
    }

    QListWidget *m_contents;
    QTextBrowser *m_browser;
    QList<int> m_listed; // topic numbers of the entries
    int m_topic = 0;
};

} // namespace

void THelpSystem::setHelpFile(const QString &file)
{
    HelpFileCache &c = cache();
    // Forgets all that was loaded. The new file is not read here but at the next request, so a
    // wrong name shows up only then.
    c = HelpFileCache {};
    c.file = file;
}

QString THelpSystem::helpFile()
{
    return cache().file;
}

// Looks beside the program, then in the application data locations, then in ../share/metrilo/
// relative to the program, and takes the first file that exists. An empty or absolute name is
// returned unchanged. When nothing is found the result is the path beside the program, so callers
// still have to check that it exists.
QString THelpSystem::locateHelpFile(const QString &file)
{
    if (file.isEmpty() || QFileInfo(file).isAbsolute())
        return file;
    const QString besideProgram = QDir(QCoreApplication::applicationDirPath()).filePath(file);
    if (QFileInfo::exists(besideProgram))
        return besideProgram;
    const QString installed = QStandardPaths::locate(QStandardPaths::AppDataLocation, file);
    if (!installed.isEmpty())
        return installed;
    const QString shared = QDir(QCoreApplication::applicationDirPath())
                               .filePath(QStringLiteral("../share/metrilo/") + file);
    if (QFileInfo::exists(shared))
        return QDir::cleanPath(shared);
    return besideProgram;
}

std::optional<HelpTopic> THelpSystem::topic(int number)
{
    QString error;
    // The message is dropped: the caller learns only that there is no topic, and nothing is shown.
    return findTopic(number, &error);
}

std::optional<QString> THelpSystem::topicText(int number)
{
    if (const std::optional<HelpTopic> found = topic(number))
        return found->text;
    return std::nullopt;
}

void THelpSystem::showPopup(QWidget *control, int number)
{
    // Without a control the popup is placed at the point (0, 0).
    const QPoint topLeft = control ? control->mapToGlobal(QPoint(0, 0)) : QPoint();
    showPopupAt(topLeft, number, control);
}

void THelpSystem::showPopupAt(const QPoint &globalPos, int number, QWidget *near)
{
    QString error;
    const std::optional<HelpTopic> found = findTopic(number, &error);
    if (!found) {
        showMessage(near ? near->window() : QApplication::activeWindow(), error);
        return;
    }
    // Built before the sink is asked, so a sink receives the same HTML that the real popup would
    // show.
    const Popup popup { globalPos, number, popupHtml(*found), near };
    if (popupSink()) {
        popupSink()(popup);
        return;
    }
    HelpPopup::showAt(globalPos, popup.html);
}

void THelpSystem::showWindow(QWidget *owner, int number)
{
    // An owner's help window is reused if it has one. Only direct children count, so a window
    // belonging to a nested dialog is not taken. Without an owner each call makes a new window.
    auto *window = owner
        ? owner->findChild<HelpWindow *>(QStringLiteral("HelpWindow"), Qt::FindDirectChildrenOnly)
        : nullptr;
    const bool created = window == nullptr;
    if (created)
        window = new HelpWindow(owner);
    // The topic is loaded before show(), so a failure does not leave an empty window on screen. A
    // window made by this call is deleted again; an older one keeps its topic.
    if (!window->showTopic(number)) {
        if (created)
            delete window;
        return;
    }
    window->show();
    // The window may already be open behind others, where show() alone would change nothing.
    window->raise();
    window->activateWindow();
}

THelpSystem::MessageSink THelpSystem::setMessageSink(MessageSink sink)
{
    // The old sink is handed back, so the caller can restore it later.
    MessageSink previous = std::move(messageSink());
    messageSink() = std::move(sink);
    return previous;
}

THelpSystem::PopupSink THelpSystem::setPopupSink(PopupSink sink)
{
    PopupSink previous = std::move(popupSink());
    popupSink() = std::move(sink);
    return previous;
}

QString THelpSystem::title()
{
    QString name = QApplication::applicationDisplayName();
    if (name.isEmpty())
        name = QStringLiteral("Metrilo calculator");
    // The desktop adds the application's name to every window title that does not end with
    // it already; ending with it names the program once.
    return QStringLiteral("Help \u2014 ") + name;
}

namespace {

int ownHelpContext(const QObject *object)
{
    bool ok = false;
    // An unset property is an invalid QVariant, whose toInt() fails; the result 0 means "no topic"
    // to both callers.
    const int number = object->property(kHelpContextProperty).toInt(&ok);
    return ok ? number : 0;
}

} // namespace

int helpContextFor(const QWidget *widget)
{
    // Climbs from the widget to its window, so a group box can give one topic to all fields in it.
    // The window's own number still counts, but the walk ends there, so a dialog does not take the
    // topic of the window that owns it.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (const int number = ownHelpContext(w); number > 0)
            return number;
        if (w->isWindow())
            break;
    }
    return THelpSystem::kWindowTopic;
}

int helpContextFor(const QAction *action)
{
    // Only the action itself is asked, without a climb through parents; a null action gets the
    // window topic.
    if (action) {
        if (const int number = ownHelpContext(action); number > 0)
            return number;
    }
    return THelpSystem::kWindowTopic;
}
