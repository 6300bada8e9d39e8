/*
 * Stands in for the serial port in tests. Open and close keep a flag and emit the port's signals.
 * Writes are recorded and may be answered by the scripted responder. Public flags make open, write
 * or port listing throw.
 */
#include "support/FakeComPort.h"

#include <utility>

namespace lumo::test {

void FakeComPort::setPort(const QString& name)
{
    // Reopens only when the port was open before, so renaming a closed port keeps it closed and
    // emits nothing.
    const bool wasOpen = open_;
    close();
    name_ = name;
    if (wasOpen)
        open();
}

void FakeComPort::open()
{
    if (open_)
        return;
    if (failOpen)
        throw ComPortError("cannot open " + name_.toStdString());
    open_ = true;
    emit opened();
}

void FakeComPort::close()
{
    if (!open_)
        return;
    open_ = false;
    emit closed();
}

void FakeComPort::setBaudRate(qint32 baud)
{
    if (baud == baud_)
        return;
    baud_ = baud;
    emit baudRateChanged();
}

void FakeComPort::loseLine()
{
    if (!open_)
        return;
    open_ = false;
    emit lost();
}

void FakeComPort::clearBuffer(bool, bool)
{
    if (!open_)
        throw ComPortError("The port is not open");
    ++clears;
}

void FakeComPort::writeStr(const QByteArray& text)
{
    if (!open_ || failWrite)
        throw ComPortError("write failed");
    written << text;
    if (!responder)
        return;
    const QByteArray reply = responder(text);
    // An empty reply means silence. The reply is queued, so it arrives after writeStr returns and
    // not during it.
    if (!reply.isEmpty())
        QMetaObject::invokeMethod(
            this, [this, reply] { deliver(reply); }, Qt::QueuedConnection);
}

void FakeComPort::deliverReceived()
{
    if (open_ && !unannounced.isEmpty())
        queueReceived(std::exchange(unannounced, {}));
    ComPort::deliverReceived();
}

QStringList FakeComPort::enumComPorts() const
{
    if (noPortList)
        throw ComPortError("no serial port list");
    return ports;
}

} // namespace lumo::test
