#include "cli/Session.h"

#include "cli/Exit.h"
#include "commands/Commands.h"
#include "link/Connection.h"
#include "link/Exchange.h"
#include "poll/Wiring.h"
#include "protocol/Registers.h"

#include <QDeadlineTimer>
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

} // namespace

Session::Session(const Options& o, int defaultIntervalMs)
    : options(o), DetectTimer(o.timeoutMs, Qt::PreciseTimer)
{
    ConnectCore(ctx);
    QObject::connect(&Timer1, &Timer::tick, &Timer1, [this] { afterTick(); });
    view.setOnShow([this](Control) { onShown(); });

    // What the window initialisation sets, with the command line's port, address and period.
    LayOutPollSlots(st);
    for (uint32_t i = 0; i < st.SlotCount; ++i)
        st.Slots[i].DeviceAddress = static_cast<uint8_t>(o.address);
    const int interval = o.intervalMs >= 0 ? o.intervalMs : defaultIntervalMs;
    st.PollPeriodTicks = interval / TickMs;
    st.ReplyTimeout = ReplyTimeoutFor(o.timeoutMs);
    ComDataPacket1.setStopString("\n");
    ComPort1.setBaudRate(o.baud);
}

Session::~Session()
{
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
    const QString location = QSerialPortInfo(options.port).systemLocation();
    return location.isEmpty() ? options.port : location;
}

void Session::connect()
{
    view.setText(Control::ComboBox1, options.port);
    view.clearMessages();
    kind_ = ConnectBtnClick(ctx);
    throwIfInterrupted();
    if (ComPort1.connected() && view.indicator() == IndicatorGreen)
        return;

    const QString port = portPath();
    if (!view.messages().isEmpty()) {
        switch (ComPort1.openError()) {
        case QSerialPort::DeviceNotFoundError:
            throw Failure{ExitPort, QStringLiteral("порт %1 не найден: проверьте имя порта "
                                                   "(lumo-cli ports) и подключение адаптера")
                                        .arg(port)};
        case QSerialPort::PermissionError:
            throw Failure{ExitPort,
                          QStringLiteral("порт %1 занят другой программой или нет прав на него: "
                                         "проверьте «fuser %1» и группу dialout")
                              .arg(port)};
        default:
            throw Failure{ExitPort, QStringLiteral("порт %1 не открывается (%2): проверьте порт "
                                                   "и адаптер")
                                        .arg(port, ComPort1.openErrorText())};
        }
    }
    if (kind_.isEmpty())
        throw Failure{ExitNoAnswer,
                      QStringLiteral("прибор на %1 не отвечает (адрес %2, %3 бод): проверьте "
                                     "кабель, питание, скорость (--baud) и адрес (--address)")
                          .arg(port)
                          .arg(options.address)
                          .arg(options.baud)};
    if (kind_ != QLatin1String(ExpectedKind))
        throw Failure{ExitOtherKind, QStringLiteral("на %1 ответил прибор другого типа: %2, "
                                                    "а не %3")
                                         .arg(port, kind_, QLatin1String(ExpectedKind))};
    throw Failure{ExitNoAnswer,
                  QStringLiteral("связь с прибором на %1 прервалась при подключении: проверьте "
                                 "кабель и адаптер")
                      .arg(port)};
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
    // Wakes the wait at the deadline even when nothing else happens.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(timeoutMs);
    events.waitUntil([&] { return done() || deadline.hasExpired(); });
    return done() && !interrupted_;
}

// A reply shown by the poll cycle is the answer of CurrentSlot (the blocking exchanges run with
// Timer1 stopped; the command line's own texts are set while nothing is awaited).
void Session::onShown()
{
    if (!Timer1.enabled() || st.ExchangeActive)
        return;
    const int slot = static_cast<int>(st.CurrentSlot);
    // The reply handler clears slot 0's request when it takes a reply for the echo, then shows it.
    if (watchingReset_ && slot == 0 && st.Slots[0].WritePending == 0) {
        resetEchoed_ = true;
        watchingReset_ = false;
    }
    if (wanted_.contains(slot))
        got_.insert(slot, st.Slots[slot].SlotValues[0]);
}

// A request of a wanted slot that ended without an accepted reply has timed out. Only a request
// seen outstanding since the wait began counts: the state a time-out leaves stays until the next
// request goes out.
void Session::afterTick()
{
    if (wanted_.isEmpty() || timedOut_ >= 0)
        return;
    if (st.AwaitingReply) {
        requestSeen_ = true;
        return;
    }
    if (!requestSeen_)
        return;
    const int slot = static_cast<int>(st.CurrentSlot);
    if (wanted_.contains(slot) && !got_.contains(slot) && st.ReplyCountdown == 0)
        timedOut_ = slot;
}

QHash<int, int32_t> Session::pollSlots(const QList<int>& which, const QHash<int, QString>& what)
{
    wanted_ = which;
    got_.clear();
    timedOut_ = -1;
    requestSeen_ = false;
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

void Session::reset()
{
    resetEchoed_ = false;
    watchingReset_ = true;
    Timer1.setEnabled(true);
    sBitBtn2Click(ctx);
    watchingReset_ = false;
    throwIfInterrupted();
    if (!resetEchoed_ || (ComPort1.connected() && view.indicator() == IndicatorGreen))
        return;
    if (ComPort1.connected() && view.indicator() == IndicatorRed) {
        ConnectBtnClick(ctx);
        kind_ = ConnectBtnClick(ctx);
        throwIfInterrupted();
    }
}

Session::WriteCheck Session::confirmWrite()
{
    WriteCheck w;
    PollSlot& s0 = st.Slots[0];
    w.reg = s0.WriteRegister;
    w.value = s0.WriteValue;
    Timer1.setEnabled(true);
    waitFor([&] { return s0.WritePending == 0; }, cycleBoundMs());
    throwIfInterrupted();
    // The echo clears the request and marks slot 0 answered; the time-out drops it unanswered.
    w.echoed = s0.WritePending == 0 && s0.SlotAnswered != 0;
    if (!w.echoed)
        return w;

    for (uint32_t k = 1; k < st.SlotCount; ++k) {
        if (st.Slots[k].ReadRegister != w.reg || st.Slots[k].ReadCount == 0)
            continue;
        try {
            w.readValue = pollSlots({int(k)}, {})[int(k)] & 0xFFFF;
            w.readBack = true;
        } catch (const Failure& f) {
            if (f.code == ExitInterrupted)
                throw;
        }
        return w;
    }
    if (w.reg == reg::InputMode) {
        pause();
        const int mode = ReadInputMode(ctx, 0);
        throwIfInterrupted();
        resume();
        w.readBack = mode >= 0;
        w.readValue = mode;
    }
    return w;
}

} // namespace lumo::cli
