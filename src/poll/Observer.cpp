/*
 * Empty default bodies let a listener override only the calls it needs. ObserverHub forwards every
 * call to its listeners through each(), which walks the list by index and counts its nesting in
 * depth_. While a walk runs, remove() leaves null holes, and the outermost walk erases them.
 * count_ counts live listeners only, and the hub is the context's observer exactly while count_ is
 * above zero. The constructor turns the port's signals into portEvent calls.
 */
#include "poll/Observer.h"

#include "link/ComPort.h"
#include "poll/Context.h"

#include <algorithm>

namespace lumo {

void Observer::frameSent(const QByteArray&, bool) {}
void Observer::frameReceived(const ReceivedFrame&) {}
void Observer::writeGoingOut(uint32_t, const PollSlot&) {}
void Observer::slotTurn(uint32_t, SlotRequest, const PollSlot&) {}
void Observer::slotTimedOut(uint32_t, const PollSlot&, bool) {}
void Observer::slotAnswered(uint32_t, const PollSlot&, bool) {}
void Observer::exchangeTimedOut(bool) {}
void Observer::inputModesRead(const QStringList&, int) {}
void Observer::queuedWriteDropped(uint16_t, uint16_t, const QString&, const QString&) {}
void Observer::portEvent(PortEvent, const QString&, qint32) {}

ObserverHub::ObserverHub(Context& c, QObject* parent) : QObject(parent), c_(c)
{
    ComPort* port = &c_.ComPort1;
    // count_ decides here, not the list size, because holes left inside a call are no listeners.
    // Port name and speed are read when the signal comes.
    const auto tell = [this, port](PortEvent e) {
        if (count_ > 0)
            portEvent(e, port->port(), port->baudRate());
    };
    // With the hub as context object, Qt drops these connections when the hub is destroyed.
    connect(port, &ComPort::opened, this, [tell] { tell(PortEvent::Opened); });
    connect(port, &ComPort::closed, this, [tell] { tell(PortEvent::Closed); });
    connect(port, &ComPort::lost, this, [tell] { tell(PortEvent::Lost); });
    connect(port, &ComPort::baudRateChanged, this, [tell] { tell(PortEvent::BaudChanged); });
    connect(port, &ComPort::baudRateNotSet, this, [tell] { tell(PortEvent::BaudNotSet); });
    connect(port, &ComPort::baudRateUnconfirmed, this,
            [tell] { tell(PortEvent::BaudUnconfirmed); });
}

ObserverHub::~ObserverHub()
{
    // Clears the pointer only if it still names this hub, so an observer put there by other code
    // is left alone.
    if (c_.observer == this)
        c_.observer = nullptr;
}

void ObserverHub::add(Observer* listener)
{
    if (!listener || contains(listener))
        return;
    listeners_.push_back(listener);
    ++count_;
    // Takes the context's observer pointer, replacing whatever it held.
    c_.observer = this;
}

void ObserverHub::remove(Observer* listener)
{
    const auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    // The null test comes after the search because a null argument would otherwise match a hole
    // from an earlier removal and lower count_.
    if (!listener || it == listeners_.end())
        return;
    // Inside a call the list is being walked: leave a hole and close it afterwards.
    if (depth_ > 0)
        *it = nullptr;
    else
        listeners_.erase(it);
    // count_ falls with every removal, hole or not, so the pointer is cleared even while holes
    // remain.
    if (--count_ == 0 && c_.observer == this)
        c_.observer = nullptr;
}

bool ObserverHub::contains(const Observer* listener) const
{
    return listener &&
           std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end();
}

template <class F> void ObserverHub::each(F f)
{
    ++depth_;
    // By index: a listener added meanwhile lands at the end and is reached too.
    for (size_t i = 0; i < listeners_.size(); ++i)
        if (Observer* o = listeners_[i])
            f(o);
    // Only the outermost walk compacts the list: erasing in a nested one would shift the indices
    // an outer loop is still using and skip a listener.
    if (--depth_ == 0)
        listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), nullptr),
                         listeners_.end());
}

void ObserverHub::frameSent(const QByteArray& frame, bool written)
{
    each([&](Observer* o) { o->frameSent(frame, written); });
}

void ObserverHub::frameReceived(const ReceivedFrame& frame)
{
    each([&](Observer* o) { o->frameReceived(frame); });
}

void ObserverHub::writeGoingOut(uint32_t slot, const PollSlot& s)
{
    each([&](Observer* o) { o->writeGoingOut(slot, s); });
}

void ObserverHub::slotTurn(uint32_t slot, SlotRequest request, const PollSlot& s)
{
    each([&](Observer* o) { o->slotTurn(slot, request, s); });
}

void ObserverHub::slotTimedOut(uint32_t slot, const PollSlot& s, bool writeDropped)
{
    each([&](Observer* o) { o->slotTimedOut(slot, s, writeDropped); });
}

void ObserverHub::slotAnswered(uint32_t slot, const PollSlot& s, bool echo)
{
    each([&](Observer* o) { o->slotAnswered(slot, s, echo); });
}

void ObserverHub::exchangeTimedOut(bool replyWait)
{
    each([&](Observer* o) { o->exchangeTimedOut(replyWait); });
}

void ObserverHub::inputModesRead(const QStringList& names, int index)
{
    each([&](Observer* o) { o->inputModesRead(names, index); });
}

void ObserverHub::queuedWriteDropped(uint16_t reg, uint16_t value, const QString& forPort,
                                     const QString& port)
{
    each([&](Observer* o) { o->queuedWriteDropped(reg, value, forPort, port); });
}

// Reached both from the core and from the port signals connected in the constructor.
void ObserverHub::portEvent(PortEvent event, const QString& port, qint32 baudRate)
{
    each([&](Observer* o) { o->portEvent(event, port, baudRate); });
}

} // namespace lumo
