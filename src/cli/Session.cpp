#include "cli/Session.h"

#include "cli/Exit.h"
#include "cli/JournalCommand.h"
#include "commands/Commands.h"
#include "platform/EndSignals.h"
#include "poll/FrameSender.h"
#include "poll/PollCycle.h"
#include "protocol/Registers.h"
#include "session/Connection.h"
#include "session/Exchange.h"
#include "transport/NetPortName.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace lumo::cli {

namespace {

constexpr int TickMs = 10;

// Poll countdown in ticks for a request time-out: never shorter than the window's.
int32_t ReplyTimeoutFor(int timeoutMs)
{
    return std::max<int32_t>(ReplyTimeoutTicks, (timeoutMs + TickMs - 1) / TickMs + 1);
}

// The name the port is opened by. The lock against a second program on the same line is keyed
// by that name, so a link to the line (a /dev/serial/by-id name, a link a test bench made) opens
// the line itself: two names of one device are one port.
QString OpenName(const QString& port)
{
    if (!port.contains(QLatin1Char('/')))
        return port;
    const QString canonical = QFileInfo(port).canonicalFilePath();
    return canonical.isEmpty() ? port : canonical;
}

// A reply time-out a user may give that leaves room for a device answering after `ms`.
int SuggestedTimeoutMs(int ms)
{
    const int wanted = std::max(2 * ms, ms + 50);
    return std::min(60000, (wanted + 49) / 50 * 50);
}

} // namespace

CoreSetup CommandLineCore(int address, int timeoutMs)
{
    CoreSetup setup;
    setup.address = static_cast<uint8_t>(address);
    setup.replyWaitMs = timeoutMs;
    setup.replyTimeoutTicks = ReplyTimeoutFor(timeoutMs);
    return setup;
}

Session::Session(const Options& o, int defaultIntervalMs)
    : options(o), core_(view, CommandLineCore(o.address, o.timeoutMs))
{
    hub.add(this);
    const int interval = o.intervalMs >= 0 ? o.intervalMs : defaultIntervalMs;
    st.PollPeriodTicks = interval / TickMs;
    ComPort1.setBaudRate(o.baud);
}

Session::~Session()
{
    platform::CatchEndSignals({});
    hub.remove(this);
    Timer1.setEnabled(false);
    DetectTimer.setEnabled(false);
    ComPort1.close();
}

void Session::interrupt()
{
    interrupted_ = true;
    events.setClosing();
}

void Session::throwIfInterrupted() const
{
    if (interrupted_)
        throw Failure{ExitInterrupted, QStringLiteral("прервано")};
}

QString Session::portPath() const
{
    if (IsNetPortName(options.port))
        return options.port;
    const QString location = QSerialPortInfo(options.port).systemLocation();
    return location.isEmpty() ? options.port : location;
}

QJsonObject Session::where() const
{
    return {{"port", options.port},
            {"baud", SpeedJson(options.port, ComPort1.baudRate())},
            {"address", st.Slots[0].DeviceAddress}};
}

QString Session::SpeedText(const QString& port, qint32 baud)
{
    if (SpeedIsServers(port))
        return QStringLiteral("скорость сервера");
    return QStringLiteral("%1 бод").arg(baud);
}

QJsonValue Session::SpeedJson(const QString& port, qint32 baud)
{
    return SpeedIsServers(port) ? QJsonValue(QJsonValue::Null) : QJsonValue(baud);
}

QString Session::lostText() const
{
    if (!ComPort1.lastOpenWasNetwork())
        return QStringLiteral("связь с прибором на %1 потеряна: проверьте кабель и адаптер")
            .arg(portPath());
    return QStringLiteral("связь с сервером %1 потеряна: %2")
        .arg(ComPort1.port(), ComPort1.network().lostReason());
}

std::unique_ptr<Session> StartSession(const Options& options, int defaultIntervalMs)
{
    auto s = std::make_unique<Session>(options, defaultIntervalMs);
    JournalWrites(s->hub);
    Session* raw = s.get();
    platform::CatchEndSignals([raw] { raw->interrupt(); });
    return s;
}

void Session::connect()
{
    view.setText(Control::ComboBox1, OpenName(options.port));
    view.clearMessages();
    const int silentBefore = silentTimeouts_;
    const int lostBefore = linesLost_;
    kind_ = ConnectBtnClick(ctx);
    throwIfInterrupted();
    if (ComPort1.connected() && view.indicator() == IndicatorGreen)
        return;

    const QString port = portPath();
    if (!view.messages().isEmpty())
        throw OpenFailure(port, ComPort1);
    // A server that closes the connection is no silent device. One that closes it having sent
    // nothing of the line serves another client, or refuses this one: the port cannot be had.
    if (linesLost_ > lostBefore && ComPort1.lastOpenWasNetwork()) {
        if (ComPort1.network().turnedAway())
            throw Failure{ExitPort, QStringLiteral("порт %1 не открывается: %2; порт сервера, "
                                                   "видимо, занят другим клиентом")
                                        .arg(port, ComPort1.network().lostReason())};
        throw Failure{ExitNoAnswer, lostText() + QStringLiteral(" (при подключении)")};
    }
    // No kind, or another kind found after probes before it met silence: perhaps a device that
    // answers after the time-out (its answers may not even have come before the port closed).
    if (kind_ != QLatin1String(ExpectedKind) &&
        (kind_.isEmpty() || silentTimeouts_ > silentBefore)) {
        const auto late = lateAnswer(OpenName(options.port), options.address);
        throwIfInterrupted();
        if (late && late->ms > options.timeoutMs)
            throw lateFailure(port, *late);
    }
    if (kind_.isEmpty())
        throw Failure{ExitNoAnswer,
                      QStringLiteral("прибор на %1 не отвечает (адрес %2, %3): проверьте "
                                     "кабель, питание, скорость (--baud) и адрес (--address)")
                          .arg(port)
                          .arg(options.address)
                          .arg(SpeedText(port, options.baud))};
    if (kind_ != QLatin1String(ExpectedKind))
        throw Failure{ExitOtherKind, QStringLiteral("на %1 ответил прибор другого типа: %2, "
                                                    "а не %3")
                                         .arg(port, kind_, QLatin1String(ExpectedKind))};
    throw Failure{ExitNoAnswer,
                  QStringLiteral("связь с прибором на %1 прервалась при подключении: проверьте "
                                 "кабель и адаптер")
                      .arg(port)};
}

Failure Session::OpenFailure(const QString& port, const AnyComPort& p)
{
    if (IsNetPortName(port))
        return {ExitPort,
                QStringLiteral("порт %1 не открывается: %2").arg(port, p.openErrorText())};
    const OpenCause cause = p.openCause();
    switch (cause.kind) {
    case OpenCause::NotFound:
        return {ExitPort, QStringLiteral("порт %1 не найден: проверьте имя порта "
                                         "(lumo-cli ports) и подключение адаптера")
                              .arg(port)};
    case OpenCause::StaleLock:
        return {ExitPort, QStringLiteral("порт %1 заперт файлом блокировки %2, который оставил "
                                         "уже не работающий процесс: удалите этот файл "
                                         "(это может его владелец или root)")
                              .arg(port, cause.holder)};
    case OpenCause::NoPermission:
        if (cause.group.isEmpty())
            return {ExitNoPermission,
                    QStringLiteral("нет прав на порт %1: он доступен только пользователю %2; "
                                   "попросите администратора открыть его группе, в которой вы "
                                   "состоите")
                        .arg(port, cause.owner)};
        return {ExitNoPermission,
                QStringLiteral("нет прав на порт %1: он доступен группе %2; добавьте себя в неё "
                               "(sudo usermod -aG %2 $USER) и войдите в систему заново")
                    .arg(port, cause.group)};
    case OpenCause::Busy:
        return {ExitPortBusy,
                cause.holder.isEmpty()
                    ? QStringLiteral("порт %1 занят другой программой: проверьте «fuser %2»")
                          .arg(port, cause.path)
                    : QStringLiteral("порт %1 занят: его держит %2").arg(port, cause.holder)};
    case OpenCause::None:
    case OpenCause::Other:
        break;
    }
    return {ExitPort, QStringLiteral("порт %1 не открывается (%2): проверьте порт и адаптер")
                          .arg(port, p.openErrorText())};
}

std::optional<Session::LateAnswer> Session::lateAnswer(const QString& port, int address)
{
    // Long enough for a slow device, short enough not to hold up a bench that has the wrong kind.
    const int waitMs = std::clamp(4 * options.timeoutMs, 1000, 60000);
    // Nothing else on the line meanwhile: the poll cycle (which a search leaves enabled) would
    // end the wait with its own time-out.
    Timer1.setEnabled(false);
    ComPort1.setPort(port);
    try {
        ComPort1.open();
    } catch (const ComPortError&) {
    }
    if (!ComPort1.connected())
        return std::nullopt;
    // Late answers to the identification's last probes go first.
    QuietLine(ctx, std::clamp(2 * options.timeoutMs, 100, 1000));
    std::optional<LateAnswer> late;
    if (ComPort1.connected() && !interrupted_) {
        ComDataPacket1.setStopString("\n");
        st.CurrentSlot = 0;
        st.ExchangeActive = true;
        const uint16_t reg =
            QString::fromLatin1(DeviceKinds[0].probeRegisters).toUShort(nullptr, 16);
        // A device answers in order: stale answers to the identification's probes, should any
        // still come, come before the answer to this probe. So the last frame that fits it
        // within the whole wait is its answer (or the device's refusal).
        measuring_.start();
        lastFitMs_ = -1;
        SendReadRequest(ctx, static_cast<uint8_t>(address), reg, 1, waitMs);
        st.AwaitingReply = true;
        waitFor([] { return false; }, waitMs);
        const int ms = lastFitMs_;
        measuring_.invalidate();
        st.AwaitingReply = false;
        st.ExchangeActive = false;
        if (ms >= 0 && !interrupted_) {
            // The kind, with waits that leave the device room.
            late = LateAnswer{ms, {}};
            const int interval = DetectTimer.interval();
            DetectTimer.setInterval(SuggestedTimeoutMs(ms));
            QuietLine(ctx);
            late->kind = IdentifyDevice(ctx, 0);
            DetectTimer.setInterval(interval);
        }
    }
    ComPort1.close();
    return late;
}

Failure Session::lateFailure(const QString& port, const LateAnswer& late) const
{
    if (!late.kind.isEmpty() && late.kind != QLatin1String(ExpectedKind))
        return {ExitOtherKind,
                QStringLiteral("на %1 ответил прибор другого типа: %2, а не %3 (он отвечает "
                               "позже, чем ждёт запрос: через %4 мс, а --timeout-ms %5)")
                    .arg(port, late.kind, QLatin1String(ExpectedKind))
                    .arg(late.ms)
                    .arg(options.timeoutMs)};
    const QString who =
        late.kind.isEmpty() ? QStringLiteral("прибор") : QStringLiteral("прибор ") + late.kind;
    return {ExitNoAnswer,
            QStringLiteral("%1 на %2 отвечает позже, чем ждёт запрос: через %3 мс, а "
                           "--timeout-ms %4, и прибор нельзя опознать. Увеличьте --timeout-ms, "
                           "например до %5")
                .arg(who, port)
                .arg(late.ms)
                .arg(options.timeoutMs)
                .arg(SuggestedTimeoutMs(late.ms))};
}

void Session::exchangeTimedOut(bool replyWait)
{
    if (replyWait)
        ++exchangeTimeouts_;
    // Called before the time-out takes effect: whether anything fitting came is still known.
    if (replyWait && !st.Line.heard())
        ++silentTimeouts_;
}

int Session::inputMode() const
{
    const int index = view.inputModeIndex();
    return index >= 0 && index < view.inputModes().size() ? index : -1;
}

int Session::cycleBoundMs() const
{
    // The rest of the cycle under way, the idle period, and the next cycle up to the slot, each
    // request answered or timed out; then a margin for a loaded machine.
    const int64_t ticks = 2 * (int64_t(st.SlotCount) * st.ReplyTimeout + 2) +
                          std::max<int32_t>(st.PollPeriodTicks, 0);
    return static_cast<int>(std::min<int64_t>(ticks * TickMs + 2000, INT_MAX));
}

bool Session::waitFor(const std::function<bool()>& done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Wakes the wait at the deadline even when nothing else happens; again should a tick come a
    // little before it (a timer may), so that the wait never outlives it.
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(std::max(1, timeoutMs));
    events.waitUntil([&] { return done() || deadline.hasExpired(); });
    return done() && !interrupted_;
}

void Session::frameSent(const QByteArray& frame, bool written)
{
    // ":", the address, then the function: 06 writes a register.
    writeFrameWritten_ = written && frame.mid(3, 2) == "06";
}

void Session::slotTurn(uint32_t slot, SlotRequest request, const PollSlot&)
{
    // A request for a closed port is not handed to it at all, and so not reported as sent.
    if (slot == 0 && request == SlotRequest::Write)
        write_.sent = writeFrameWritten_;
    writeFrameWritten_ = false;
}

void Session::frameReceived(const ReceivedFrame& frame)
{
    ++framesReceived_;
    // While measuring, any frame that fits the probe counts, also one after its first answer.
    if (measuring_.isValid() &&
        (frame.verdict == ReplyVerdict::Accepted || frame.fit == ReplyFit::Refused ||
         (frame.verdict == ReplyVerdict::NotAnswer &&
          CheckConfirmation(st.Line.request(), frame.reply) == ReplyFit::Fits)))
        lastFitMs_ = int(measuring_.elapsed());
    // An exception reply to the write (function 06 with its high bit set) while it is awaited.
    if (frame.verdict == ReplyVerdict::Function && !frame.exchange && frame.slot == 0 &&
        write_.sent && st.Slots[0].WriteSent &&
        frame.text.mid(2, 2).compare("86", Qt::CaseInsensitive) == 0)
        write_.refused = true;
}

void Session::slotAnswered(uint32_t slot, const PollSlot& s, bool echo)
{
    if (echo && slot == 0)
        write_.echoed = true;
    else if (!echo && wanted_.contains(int(slot)))
        got_.insert(int(slot), s.SlotValues[0]);
}

void Session::slotTimedOut(uint32_t slot, const PollSlot&, bool)
{
    if (timedOut_ < 0 && wanted_.contains(int(slot)) && !got_.contains(int(slot)))
        timedOut_ = int(slot);
}

void Session::portEvent(PortEvent event, const QString& port, qint32)
{
    if (event == PortEvent::Lost) {
        lineLost_ = true;
        ++linesLost_;
    }
    if (event == PortEvent::Opened)
        openedPorts_ << port;
}

QHash<int, int32_t> Session::pollSlots(const QList<int>& which, const QHash<int, QString>& what)
{
    wanted_ = which;
    got_.clear();
    timedOut_ = -1;
    Timer1.setEnabled(true);
    waitFor([&] { return got_.size() == which.size() || timedOut_ >= 0; }, cycleBoundMs());
    wanted_.clear();
    throwIfInterrupted();
    if (got_.size() != which.size()) {
        int missing = timedOut_;
        for (int s : which)
            if (missing < 0 && !got_.contains(s))
                missing = s;
        throw Failure{ExitNoAnswer, QStringLiteral("прибор на %1 не ответил на чтение: %2; "
                                                   "проверьте кабель и питание")
                                        .arg(portPath(), what.value(missing))};
    }
    return got_;
}

void Session::pause()
{
    waitFor([&] { return !st.AwaitingReply; }, cycleBoundMs());
    Timer1.setEnabled(false);
}

void Session::resume() { Timer1.setEnabled(true); }

bool Session::reset()
{
    write_ = {};
    Timer1.setEnabled(true);
    ResetDevice(ctx);
    throwIfInterrupted();
    const bool echoed = write_.echoed;
    if (echoed && ComPort1.connected() && view.indicator() == IndicatorRed) {
        ConnectBtnClick(ctx);
        kind_ = ConnectBtnClick(ctx);
        throwIfInterrupted();
    }
    return echoed;
}

Session::WriteCheck Session::confirmWrite()
{
    PollSlot& s0 = st.Slots[0];
    write_ = {};
    write_.reg = s0.WriteRegister;
    write_.value = s0.WriteValue;
    Timer1.setEnabled(true);
    // The echo clears the request; the time-out drops it.
    waitFor([&] { return s0.WritePending == 0; }, cycleBoundMs());
    throwIfInterrupted();
    if (!write_.echoed)
        return write_;

    for (uint32_t k = 1; k < st.SlotCount; ++k) {
        if (st.Slots[k].ReadRegister != write_.reg || st.Slots[k].ReadCount == 0)
            continue;
        try {
            write_.readValue = pollSlots({int(k)}, {})[int(k)] & 0xFFFF;
            write_.readBack = true;
        } catch (const Failure& f) {
            if (f.code == ExitInterrupted)
                throw;
        }
        return write_;
    }
    if (write_.reg == reg::InputMode) {
        pause();
        const int mode = ReadInputMode(ctx, 0);
        throwIfInterrupted();
        resume();
        write_.readBack = mode >= 0;
        write_.readValue = mode;
    }
    return write_;
}

} // namespace lumo::cli
