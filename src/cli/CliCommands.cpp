#include "cli/CliCommands.h"

#include "cli/ConfigFile.h"
#include "cli/Cycles.h"
#include "cli/Exit.h"
#include "cli/JournalCommand.h"
#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/ParallelSearch.h"
#include "cli/Session.h"
#include "cli/Settings.h"
#include "cli/Values.h"
#include "commands/Commands.h"
#include "session/Connection.h"
#include "session/DeviceSearch.h"
#include "session/Exchange.h"

#include <QJsonArray>

#include <memory>
#include <optional>

namespace lumo::cli {

namespace {

// The address the device answered at, as identification left it in slot 0.
int DeviceAddress(const Session& s) { return s.st.Slots[0].DeviceAddress; }

// The three settings the poll cycle reads (slots 2, 3 and 4), answered afresh; the points in the
// tenths the device keeps.
struct Polled {
    int point4mATenths, point20mATenths, decimalPoint;
};
Polled ReadPolled(Session& s)
{
    const auto v = s.pollSlots({2, 3, 4}, {{2, Caption(Setting::Point4mA)},
                                           {3, Caption(Setting::Point20mA)},
                                           {4, Caption(Setting::DecimalPoint)}});
    return {PointTenths(v[2]), PointTenths(v[3]), v[4] & 0xFFFF};
}

int Ports(const Options& o)
{
    SerialComPort port;
    QStringList names;
    try {
        names = port.enumComPorts();
    } catch (const ComPortError& e) {
        throw Failure{ExitPort, QStringLiteral("список последовательных портов не получен: %1")
                                    .arg(QString::fromStdString(e.what()))};
    }
    if (o.json)
        PrintJson({{"ports", QJsonArray::fromStringList(names)}});
    else
        for (const QString& name : names)
            PrintLine(name);
    return ExitOk;
}

int Identify(const Options& o)
{
    auto s = StartSession(o, 0);
    try {
        s->connect();
    } catch (Failure& f) {
        // What the line answered is the result, also when it is another kind.
        if (f.code == ExitOtherKind) {
            f.result = {{"port", o.port}, {"kind", s->kind()}, {"expected", ExpectedKind}};
            if (!o.json)
                PrintLine(s->kind());
        }
        throw;
    }
    QJsonObject r = s->where();
    r.insert("kind", s->kind());
    r.insert("modes", QJsonArray::fromStringList(s->view.inputModes()));
    const int mode = s->inputMode();
    r.insert("mode", mode >= 0 ? QJsonValue(mode) : QJsonValue(QJsonValue::Null));
    // As read does: a mode that could not be read is a device that did not answer.
    if (mode < 0)
        throw Failure{ExitNoAnswer,
                      QStringLiteral("прибор на %1 опознан (%2), но режим входа не прочитан: "
                                     "проверьте связь")
                          .arg(s->portPath(), s->kind()),
                      r};
    if (o.json)
        PrintJson(r);
    else
        PrintLine(s->kind());
    return ExitOk;
}

Setting SettingNamed(const QString& name)
{
    for (Setting s :
         {Setting::Point4mA, Setting::Point20mA, Setting::DecimalPoint, Setting::InputMode})
        if (name.compare(Key(s), Qt::CaseInsensitive) == 0)
            return s;
    throw Failure{ExitUsage, QStringLiteral("set: неизвестная настройка «%1»: 4ma, 20ma, point "
                                            "или mode")
                                 .arg(name)};
}

// The value's text as the window's command will take it, checked before the port is touched.
QString CheckedValue(Setting s, const QString& text)
{
    if (s == Setting::Point4mA || s == Setting::Point20mA) {
        int value = 0;
        const auto accepted = PointText(text, value);
        if (!accepted)
            throw Failure{ExitUsage, QStringLiteral("%1: «%2» не число").arg(Caption(s), text)};
        if (value < MinPoint || value > MaxPoint)
            throw Failure{ExitUsage, QStringLiteral("%1: %2 вне диапазона %3…%4")
                                         .arg(Caption(s), text)
                                         .arg(MinPoint)
                                         .arg(MaxPoint)};
        return *accepted;
    }
    if (s == Setting::DecimalPoint) {
        const int n = PointPositionFromText(text);
        if (n < 0 || n > 9)
            throw Failure{
                ExitUsage,
                QStringLiteral("%1: «%2» не целое число от 0 до 9").arg(Caption(s), text)};
    }
    return text;
}

int ModeIndex(const Session& s, const QString& text)
{
    const QStringList modes = s.view.inputModes();
    if (modes.isEmpty())
        throw Failure{ExitNoAnswer, QStringLiteral("список режимов входа прибора на %1 не "
                                                   "прочитан: проверьте связь")
                                        .arg(s.portPath())};
    const int index = FindMode(modes, text);
    if (index < 0)
        throw Failure{ExitUsage, QStringLiteral("режима «%1» нет у прибора; его режимы: %2")
                                     .arg(text, modes.join(QStringLiteral(", ")))};
    return index;
}

int Set(const Options& o)
{
    const Setting setting = SettingNamed(o.args.at(0));
    const QString text = CheckedValue(setting, o.args.at(1));
    auto s = StartSession(o, 0);
    s->connect();
    const int mode = setting == Setting::InputMode ? ModeIndex(*s, text) : -1;
    const Session::WriteCheck w = [&] {
        try {
            return Apply(*s, setting, text, mode);
        } catch (Failure& f) {
            // Ended (Ctrl+C, TERM, HUP) while the echo was awaited: the device may have taken it.
            if (f.code == ExitInterrupted && s->lastWrite().uncertain())
                f.message = QStringLiteral("прервано: %1 отправлено, но не подтверждено (могло "
                                           "быть записано)")
                                .arg(Caption(setting));
            throw;
        }
    }();
    if (!w.confirmed())
        throw WriteFailure(*s, setting, w);

    const int shown = Shown(setting, w.value);
    if (o.json) {
        QJsonObject r = s->where();
        r.insert("setting", Key(setting));
        r.insert("value", shown);
        if (setting == Setting::InputMode)
            r.insert("mode_name", s->view.inputModes().value(shown));
        r.insert("register", w.reg);
        r.insert("written", w.value);
        r.insert("read_back", w.readValue);
        PrintJson(r);
    } else {
        const QString value = setting == Setting::InputMode ? ModeText(s->view.inputModes(), shown)
                                                            : QString::number(shown);
        PrintLine(QStringLiteral("%1: %2 (записано)").arg(Caption(setting), value));
    }
    return ExitOk;
}

int Save(const Options& o)
{
    const QString path = o.args.at(0);
    auto s = StartSession(o, 0);
    s->connect();
    const int mode = s->inputMode();
    if (mode < 0)
        throw Failure{ExitNoAnswer, QStringLiteral("режим входа прибора на %1 не прочитан: "
                                                   "проверьте связь")
                                        .arg(s->portPath())};
    const Polled p = ReadPolled(*s);

    DeviceConfig c;
    c.kind = s->kind();
    c.mode = QString::number(mode);
    c.modeName = s->view.inputModes().value(mode);
    c.point4mATenths = p.point4mATenths;
    c.point20mATenths = p.point20mATenths;
    c.decimalPoint = p.decimalPoint;
    SaveConfig(path, c, QStringLiteral("сохранены с порта %1").arg(s->portPath()));

    if (o.json) {
        QJsonObject r = s->where();
        r.insert("file", path);
        r.insert("kind", c.kind);
        r.insert("mode", mode);
        r.insert("mode_name", c.modeName);
        r.insert("point_4ma", p.point4mATenths / 10.0);
        r.insert("point_20ma", p.point20mATenths / 10.0);
        r.insert("decimal_point", p.decimalPoint);
        PrintJson(r);
    } else {
        PrintLine(QStringLiteral("%1: %2, режим входа %3, 4 мА %4, 20 мА %5, позиция запятой %6")
                      .arg(path, c.kind, ModeText(s->view.inputModes(), mode),
                           PointTenthsShown(p.point4mATenths), PointTenthsShown(p.point20mATenths))
                      .arg(p.decimalPoint));
    }
    return ExitOk;
}

// The mode a configuration file asks for, on this device.
int ConfigMode(const Session& s, const DeviceConfig& c, const QString& path)
{
    const QStringList modes = s.view.inputModes();
    const auto bad = [&](const QString& what) {
        return Failure{ExitFile, QStringLiteral("файл настроек %1: %2").arg(path, what)};
    };
    if (modes.isEmpty())
        throw Failure{ExitNoAnswer, QStringLiteral("список режимов входа прибора на %1 не "
                                                   "прочитан: проверьте связь")
                                        .arg(s.portPath())};
    const QString list = modes.join(QStringLiteral(", "));
    int byName = -1;
    if (!c.modeName.isEmpty()) {
        byName = modes.indexOf(c.modeName);
        for (int i = 0; byName < 0 && i < modes.size(); ++i)
            if (modes.at(i).compare(c.modeName, Qt::CaseInsensitive) == 0)
                byName = i;
        if (byName < 0)
            throw bad(
                QStringLiteral("режима «%1» нет у прибора; его режимы: %2").arg(c.modeName, list));
    }
    if (c.mode.isEmpty())
        return byName;
    const int index = c.mode.toInt();
    if (index >= modes.size())
        throw bad(QStringLiteral("режима %1 нет у прибора; его режимы: %2").arg(c.mode, list));
    if (byName >= 0 && byName != index)
        throw bad(QStringLiteral("InputMode=%1 и InputModeName=%2 не совпадают: у прибора режим "
                                 "%1 — «%3»")
                      .arg(c.mode, c.modeName, modes.at(index)));
    return index;
}

// One setting of a load; the points in tenths.
struct Change {
    Setting setting;
    int from, to;
    QString status = QStringLiteral("unchanged");
    bool differs() const { return from != to; }
    bool isPoint() const { return setting == Setting::Point4mA || setting == Setting::Point20mA; }
    QJsonValue json(int v) const { return isPoint() ? QJsonValue(v / 10.0) : QJsonValue(v); }
};

QString ChangeLine(const Change& c, const QStringList& modes)
{
    const auto shown = [&](int v) {
        if (c.setting == Setting::InputMode)
            return ModeText(modes, v);
        return c.isPoint() ? PointTenthsShown(v) : QString::number(v);
    };
    if (!c.differs())
        return QStringLiteral("%1: %2 (без изменений)").arg(Caption(c.setting), shown(c.from));
    return QStringLiteral("%1: %2 -> %3").arg(Caption(c.setting), shown(c.from), shown(c.to));
}

int Load(const Options& o)
{
    const QString path = o.args.at(0);
    const DeviceConfig c = LoadConfig(path);
    auto s = StartSession(o, 0);
    s->connect();
    if (c.kind != s->kind())
        throw Failure{ExitFile, QStringLiteral("файл настроек %1 — для прибора %2, а на %3 — %4")
                                    .arg(path, c.kind, s->portPath(), s->kind())};
    const int mode = ConfigMode(*s, c, path);
    const Polled p = ReadPolled(*s);
    const QStringList modes = s->view.inputModes();

    QList<Change> changes = {
        {Setting::InputMode, s->inputMode(), mode},
        {Setting::DecimalPoint, p.decimalPoint, c.decimalPoint},
        {Setting::Point4mA, p.point4mATenths, c.point4mATenths},
        {Setting::Point20mA, p.point20mATenths, c.point20mATenths},
    };
    for (Change& ch : changes) {
        if (ch.differs())
            ch.status = o.dryRun ? QStringLiteral("planned") : QStringLiteral("not_written");
        if (!o.json)
            PrintLine(ChangeLine(ch, modes));
    }

    // One write at a time, each confirmed; the first that fails ends the load. A write that went
    // out and was neither confirmed nor refused may have been taken: it is reported as such.
    std::optional<Failure> failure;
    QStringList written, uncertain, notWritten;
    for (Change& ch : changes) {
        if (o.dryRun || !ch.differs())
            continue;
        if (failure) {
            notWritten << Caption(ch.setting);
            continue;
        }
        bool maybeTaken = false;
        try {
            // The points go in the tenths the file holds; the window's apply would drop them.
            const Session::WriteCheck w =
                ch.isPoint() ? ApplyTenths(*s, ch.setting, ch.to)
                             : Apply(*s, ch.setting, QString::number(ch.to), ch.to);
            if (w.confirmed()) {
                ch.status = QStringLiteral("written");
                written << Caption(ch.setting);
                if (!o.json)
                    PrintLine(QStringLiteral("записано: %1").arg(Caption(ch.setting)));
                continue;
            }
            failure = WriteFailure(*s, ch.setting, w);
            maybeTaken = w.uncertain();
        } catch (const Failure& f) {
            failure = f;
            // Ctrl+C can only come in the wait for the confirmation; a refused value throws
            // before anything is sent.
            maybeTaken = f.code == ExitInterrupted && s->lastWrite().uncertain();
        }
        ch.status = maybeTaken ? QStringLiteral("unconfirmed") : QStringLiteral("failed");
        (maybeTaken ? uncertain : notWritten) << Caption(ch.setting);
    }

    QJsonObject r = s->where();
    r.insert("file", path);
    r.insert("dry_run", o.dryRun);
    QJsonArray items;
    for (const Change& ch : changes) {
        items.append(QJsonObject{{"setting", Key(ch.setting)},
                                 {"from", ch.json(ch.from)},
                                 {"to", ch.json(ch.to)},
                                 {"status", ch.status}});
    }
    r.insert("changes", items);
    r.insert("complete", !failure.has_value());
    if (!failure) {
        if (o.json)
            PrintJson(r);
        return ExitOk;
    }
    QString state = QStringLiteral("записано — %1")
                        .arg(written.isEmpty() ? QStringLiteral("ничего") : written.join(", "));
    if (!uncertain.isEmpty())
        state += QStringLiteral("; отправлено, но не подтверждено (могло быть записано) — %1")
                     .arg(uncertain.join(", "));
    if (!notWritten.isEmpty())
        state += QStringLiteral("; не записано — %1").arg(notWritten.join(", "));
    throw Failure{failure->code,
                  QStringLiteral("%1; загрузка не закончена: %2").arg(failure->message, state), r};
}

int Reset(const Options& o)
{
    auto s = StartSession(o, 0);
    s->connect();
    const bool echoed = s->reset();
    const bool connected = s->ComPort1.connected() && s->view.indicator() == IndicatorGreen;
    if (!echoed && s->ComPort1.connected())
        throw Failure{
            ExitNotConfirmed,
            QStringLiteral("прибор на %1 не подтвердил сброс (нет эха)").arg(s->portPath())};
    if (!connected)
        throw Failure{
            ExitNoAnswer,
            QStringLiteral("%1 прибор на %2 не отвечает: проверьте кабель и питание")
                .arg(echoed ? QStringLiteral("после сброса") : QStringLiteral("при сбросе"),
                     s->portPath())};
    if (o.json) {
        QJsonObject r = s->where();
        r.insert("reset", true);
        r.insert("kind", s->kind());
        PrintJson(r);
    } else {
        PrintLine(QStringLiteral("сброс выполнен: %1").arg(s->kind()));
    }
    return ExitOk;
}

// The search's message window, on standard error with --verbose.
struct SearchProgress : SearchWindow {
    bool verbose;
    explicit SearchProgress(bool v) : verbose(v) {}
    void setCaption(const QString&) override {}
    void setLabel(const QString& text) override
    {
        if (verbose)
            PrintError(QStringLiteral("поиск: %1").arg(text));
    }
    void showSearch() override {}
    void hideSearch() override {}
};

// The window's search with its scan done on every candidate at once (ScanAtOnce): it ends where a
// search trying them in turn would have ended, with the port open on the candidate that answered
// and slot 0 addressed to what answered there. Returns the candidates whose port opened.
QStringList SearchAtOnce(Session& s, SearchHooks& hooks, const QStringList& ports)
{
    Context& c = s.ctx;
    if (c.st.LinkBusy)
        return {};
    LinkBusyGuard busy(c.st.LinkBusy);
    BeginSearch(c, hooks);
    const std::vector<CandidateScan> scans =
        ScanAtOnce(ports, s.options.timeoutMs, s.options.address, s.events);
    const int found = s.interrupted() ? -1 : FirstAnswered(scans);
    const int last = found >= 0 ? found : int(scans.size()) - 1;
    QStringList opened;
    for (int i = 0; i <= last; ++i) {
        hooks.window.setLabel(scans[size_t(i)].label);
        if (scans[size_t(i)].opened)
            opened << scans[size_t(i)].name;
    }
    const CandidateScan& end = scans[size_t(last)];
    StopSearchAt(c, end.name, found >= 0, end.address);
    EndSearch(c, hooks);
    return opened;
}

int Search(const Options& o)
{
    auto s = StartSession(o, 0);
    const QStringList candidates = o.args;
    if (!candidates.isEmpty())
        s->ComPort1.setPortListSource([candidates] { return candidates; });
    SearchProgress progress(o.verbose);
    SearchHooks hooks{progress, [] { return false; }, [] {}};
    QStringList tried;
    QStringList opened; // by the scan at once, besides those the session opened itself
    try {
        tried = s->ComPort1.enumComPorts();
        if (tried.size() > 1)
            opened = SearchAtOnce(*s, hooks, tried);
        else
            btnFindClick(s->ctx, hooks);
    } catch (const ComPortError& e) {
        throw Failure{ExitPort, QStringLiteral("список последовательных портов не получен: %1")
                                    .arg(QString::fromStdString(e.what()))};
    }
    s->throwIfInterrupted();

    const QString port = s->ComPort1.port();
    if (s->ComPort1.connected() && s->view.indicator() == IndicatorGreen) {
        if (o.json)
            PrintJson({{"found", true},
                       {"port", port},
                       {"baud", Session::SpeedJson(port, s->ComPort1.baudRate())},
                       {"address", DeviceAddress(*s)},
                       {"kind", ExpectedKind}});
        else
            PrintLine(QStringLiteral("%1: %2, %3, адрес %4")
                          .arg(port, QLatin1String(ExpectedKind),
                               Session::SpeedText(port, s->ComPort1.baudRate()))
                          .arg(DeviceAddress(*s)));
        return ExitOk;
    }
    const QJsonObject notFound{{"found", false}, {"ports", QJsonArray::fromStringList(tried)}};
    // The device answered, but its port did not open again for the connect (a server that holds
    // its port a while after a connection ends): that port, not the device, failed.
    if (!s->view.messages().isEmpty()) {
        Failure f = Session::OpenFailure(port, s->ComPort1);
        f.message = QStringLiteral("%1 ответил при поиске, но %2")
                        .arg(QLatin1String(ExpectedKind), f.message);
        f.result = notFound;
        throw f;
    }
    if (tried.isEmpty())
        throw Failure{ExitNoAnswer,
                      QStringLiteral("в системе нет последовательных портов: проверьте адаптер"),
                      notFound};
    // Something answered the probes but did not identify as the expected kind, or answered only
    // after a probe's wait: unless it is a device answering too late for the probes.
    const bool heardLate = s->framesReceived() > 0 && s->silentTimeouts() > 0;
    if (s->st.ExchangeWaiting || heardLate) {
        const auto late = s->lateAnswer(port, s->st.Slots[0].DeviceAddress);
        s->throwIfInterrupted();
        if (late && late->ms > o.timeoutMs) {
            Failure f = s->lateFailure(port, *late);
            f.result = notFound;
            throw f;
        }
    }
    if (s->st.ExchangeWaiting) {
        throw Failure{ExitOtherKind,
                      QStringLiteral("на %1 ответил прибор другого типа, а не %2")
                          .arg(port, QLatin1String(ExpectedKind)),
                      notFound};
    }
    // A port the user named that did not open is reported as every command reports it. One of
    // the system's list that did not open is named with its cause: the cable is worth checking
    // only when every port was tried.
    QStringList untried;
    std::optional<Failure> firstUntried;
    for (const QString& name : candidates.isEmpty() ? tried : candidates) {
        if (s->openedPorts().contains(name) || opened.contains(name))
            continue;
        AnyComPort probe;
        probe.setPort(name);
        probe.setBaudRate(SearchBaudRate);
        probe.network().setCancel([&s] { return s->interrupted(); });
        try {
            probe.open();
        } catch (const ComPortError&) {
        }
        if (probe.connected())
            continue;
        Failure f = Session::OpenFailure(name, probe);
        f.result = notFound;
        if (!candidates.isEmpty())
            throw f;
        untried << f.message;
        if (!firstUntried)
            firstUntried = f;
    }
    if (firstUntried && untried.size() == tried.size()) {
        firstUntried->message = QStringLiteral("прибор не найден: ни один порт не открылся; ") +
                                untried.join(QStringLiteral("; "));
        throw *firstUntried;
    }
    if (firstUntried)
        throw Failure{
            ExitNoAnswer,
            QStringLiteral("прибор не найден на портах, которые открылись; не проверены: %1")
                .arg(untried.join(QStringLiteral("; "))),
            notFound};
    throw Failure{ExitNoAnswer,
                  QStringLiteral("прибор не найден ни на одном порту (%1): проверьте кабель, "
                                 "питание и адрес прибора")
                      .arg(tried.join(", ")),
                  notFound};
}

} // namespace

int RunCommand(const Options& o)
{
    if (o.command == QLatin1String("ports"))
        return Ports(o);
    if (o.command == QLatin1String("identify"))
        return Identify(o);
    if (o.command == QLatin1String("read"))
        return Read(o);
    if (o.command == QLatin1String("watch"))
        return Watch(o);
    if (o.command == QLatin1String("set"))
        return Set(o);
    if (o.command == QLatin1String("save"))
        return Save(o);
    if (o.command == QLatin1String("load"))
        return Load(o);
    if (o.command == QLatin1String("reset"))
        return Reset(o);
    if (o.command == QLatin1String("search"))
        return Search(o);
    if (o.command == QLatin1String("journal"))
        return PrintJournal(o);
    throw Failure{ExitUsage, QStringLiteral("неизвестная команда «%1»").arg(o.command)};
}

} // namespace lumo::cli
