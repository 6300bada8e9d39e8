/*
 * Forwards one port interface to whichever of two inner ports, serial or TCP, the stored name
 * selects when the port opens. Name, speed and parity are kept here: they are pushed into the
 * chosen port just before it opens, and into the open port whenever they change. Every inner
 * signal in the list is re-emitted as this port's own, so listeners connect once. current_ keeps
 * pointing at the last port opened, and close() and the other calls act on it.
 */
#include "transport/AnyComPort.h"

#include "transport/NetPortName.h"

namespace lumo {

AnyComPort::AnyComPort(QObject* parent) : ComPort(parent)
{
    // The speed is this port's setting: it tells its own changes, not the inner ports'.
    for (ComPort* inner : {static_cast<ComPort*>(&serial_), static_cast<ComPort*>(&tcp_)}) {
        connect(inner, &ComPort::received, this, &ComPort::received);
        connect(inner, &ComPort::opened, this, &ComPort::opened);
        connect(inner, &ComPort::closed, this, &ComPort::closed);
        connect(inner, &ComPort::lost, this, &ComPort::lost);
        connect(inner, &ComPort::baudRateNotSet, this, &ComPort::baudRateNotSet);
        connect(inner, &ComPort::baudRateUnconfirmed, this, &ComPort::baudRateUnconfirmed);
    }
}

// Cuts the relays before the inner ports, which are members, are destroyed after this body has
// run.
AnyComPort::~AnyComPort()
{
    for (ComPort* inner : {static_cast<ComPort*>(&serial_), static_cast<ComPort*>(&tcp_)})
        QObject::disconnect(inner, nullptr, this, nullptr);
}

ComPort& AnyComPort::chosen()
{
    if (IsNetPortName(name_))
        return tcp_;
    return serial_;
}

void AnyComPort::setPort(const QString& name)
{
    // While closed, only the name is stored. An open port is closed and reopened, and open()
    // chooses the inner port again, so a rename can switch between serial and TCP.
    if (!connected()) {
        name_ = name;
        return;
    }
    close();
    name_ = name;
    open();
}

void AnyComPort::setBaudRate(qint32 baud)
{
    // baudRateChanged comes only on a real change: setting 9600 twice stores and applies the value
    // both times but signals only once.
    const bool changed = baud != baud_;
    baud_ = baud;
    if (connected())
        current_->setBaudRate(baud_);
    if (changed)
        emit baudRateChanged();
}

void AnyComPort::setParity(Parity parity)
{
    parity_ = parity;
    if (connected())
        current_->setParity(parity_);
}

void AnyComPort::open()
{
    if (connected())
        return;
    ComPort& port = chosen();
    current_ = &port;
    // Set before the inner open(), so when that open throws, openError() and openErrorText()
    // already describe the port that failed.
    lastNetwork_ = &port == &tcp_;
    port.setPort(name_);
    port.setBaudRate(baud_);
    port.setParity(parity_);
    port.open();
}

void AnyComPort::close()
{
    if (current_)
        current_->close();
}

void AnyComPort::clearBuffer(bool input, bool output)
{
    if (!connected())
        throw ComPortError("The port is not open");
    current_->clearBuffer(input, output);
}

void AnyComPort::writeStr(const QByteArray& text)
{
    if (!connected())
        throw ComPortError("The port is not open");
    current_->writeStr(text);
}

QSerialPort::SerialPortError AnyComPort::openError() const
{
    if (!lastNetwork_)
        return serial_.openError();
    // The TCP port is asked only for its text: empty text counts as success, and any other text is
    // reported as OpenError.
    return tcp_.openErrorText().isEmpty() ? QSerialPort::NoError : QSerialPort::OpenError;
}

QString AnyComPort::openErrorText() const
{
    return lastNetwork_ ? tcp_.openErrorText() : serial_.openErrorText();
}

} // namespace lumo
