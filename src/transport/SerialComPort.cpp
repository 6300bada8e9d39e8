#include "transport/SerialComPort.h"

#include "platform/Files.h"
#include "platform/PortLock.h"
#include "transport/LinkLog.h"
#include "transport/OpenCause.h"

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QSerialPortInfo>

#include <algorithm>

namespace lumo {

namespace {

QSerialPort::Parity toQt(Parity p)
{
    switch (p) {
    case Parity::Odd:
        return QSerialPort::OddParity;
    case Parity::Even:
        return QSerialPort::EvenParity;
    case Parity::Mark:
        return QSerialPort::MarkParity;
    case Parity::Space:
        return QSerialPort::SpaceParity;
    case Parity::None:
        break;
    }
    return QSerialPort::NoParity;
}

constexpr int MaxReadErrorsInRow = 3;

} // namespace

SerialComPort::SerialComPort(QObject* parent) : ComPort(parent)
{
    connect(&serial_, &QSerialPort::readyRead, this, &SerialComPort::onReadyRead);
    connect(&serial_, &QSerialPort::errorOccurred, this, &SerialComPort::onError);
}

SerialComPort::~SerialComPort() { closeLine(); }

void SerialComPort::setPort(const QString& name)
{
    if (!serial_.isOpen()) {
        name_ = name;
        return;
    }
    close(); // under its own name: whoever hears of the close hears which port it was
    name_ = name;
    open();
}

void SerialComPort::setBaudRate(qint32 baud)
{
    const bool changed = baud != baud_;
    baud_ = baud;
    if (serial_.isOpen() && !serial_.setBaudRate(baud_))
        throw ComPortError(serial_.errorString().toStdString());
    if (changed)
        emit baudRateChanged();
}

void SerialComPort::setParity(Parity parity)
{
    parity_ = parity;
    if (serial_.isOpen() && !serial_.setParity(toQt(parity_)))
        throw ComPortError(serial_.errorString().toStdString());
}

void SerialComPort::open()
{
    if (serial_.isOpen())
        return;
    serial_.setPortName(name_);
    openError_ = QSerialPort::NoError;
    openErrorText_.clear();
    openCause_ = {};
    // The lock first: opening the port applies this program's line settings (and its exclusive
    // mode), which a program that holds the line must never see, not even for the moment it takes
    // to find the lock taken and put them back.
    if (!lockExclusively()) {
        openError_ = QSerialPort::PermissionError;
        openErrorText_ = QStringLiteral("the port is locked (flock) by another program");
        openCause_ = DiagnoseOpen(name_, true, openError_, openErrorText_);
        qCDebug(lcLink) << "open" << name_ << "failed:" << openErrorText_;
        throw ComPortError(OpenCauseText(openCause_).toStdString());
    }
    if (!serial_.open(QIODevice::ReadWrite)) {
        const QString why = serial_.errorString();
        openError_ = serial_.error();
        openErrorText_ = why;
        serial_.clearError();
        unlock();
        openCause_ = DiagnoseOpen(name_, false, openError_, why);
        qCDebug(lcLink) << "open" << name_ << "failed:" << why;
        throw ComPortError(OpenCauseText(openCause_).toStdString());
    }
    readErrorsInRow_ = 0;
    try {
        applySettings();
    } catch (...) {
        openError_ = QSerialPort::UnsupportedOperationError;
        openErrorText_ = serial_.errorString();
        openCause_ = DiagnoseOpen(name_, false, openError_, openErrorText_);
        closeLine();
        throw ComPortError(OpenCauseText(openCause_).toStdString());
    }
    qCDebug(lcLink) << "opened" << name_ << baud_;
    emit opened();
}

// The advisory lock programs that open a port exclusively take on it (pyserial's exclusive mode,
// among others), so that either program sees the other. It is taken before QSerialPort opens the
// port and kept until the port is closed. False only when another holds the lock: a device that
// takes no such lock, or one the lock cannot open (QSerialPort's own open then says why), is no
// reason to refuse the port.
bool SerialComPort::lockExclusively()
{
#ifdef Q_OS_UNIX
    unlock();
    // Where QSerialPort opens a port name on Unix: a path as it is, any other name under /dev.
    const bool isPath = name_.startsWith(QLatin1Char('/')) || name_.startsWith(QLatin1String("./")) ||
                        name_.startsWith(QLatin1String("../"));
    const platform::PortLock lock =
        platform::LockPortExclusive(isPath ? name_ : QLatin1String("/dev/") + name_);
    if (lock.heldByAnother)
        return false;
    lockFd_ = lock.fd;
#endif
    return true;
}

void SerialComPort::unlock()
{
    platform::UnlockPort(lockFd_);
    lockFd_ = -1;
}

QString SerialComPort::staleLockFile(const QString& portName)
{
#ifdef Q_OS_UNIX
    // Where QSerialPort keeps its UUCP-style lock file: "LCK.." and the name under /dev, in the
    // first of these folders that has one.
    QString name = portName;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const char* folder : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                               "/tmp", "/var/tmp", "/var/lock/lockdev", "/run/lock"}) {
        const QString path = QLatin1String(folder) + QLatin1String("/LCK..") + name;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        bool isNumber = false;
        const qint64 pid = file.readLine(32).trimmed().toLongLong(&isNumber);
        if (!isNumber || pid <= 0)
            return {};
        return platform::ProcessGone(pid) ? path : QString();
    }
#else
    Q_UNUSED(portName);
#endif
    return {};
}

void SerialComPort::applySettings()
{
    const bool ok = serial_.setBaudRate(baud_) && serial_.setDataBits(QSerialPort::Data8) &&
                    serial_.setParity(toQt(parity_)) && serial_.setStopBits(QSerialPort::OneStop) &&
                    serial_.setFlowControl(QSerialPort::NoFlowControl);
    if (!ok)
        throw ComPortError(serial_.errorString().toStdString());
    // Hold DTR and RTS inactive. A pseudo-terminal or a bare adapter has no modem lines; that is
    // no reason to refuse the port.
    serial_.setDataTerminalReady(false);
    serial_.setRequestToSend(false);
    serial_.clearError();
}

void SerialComPort::close()
{
    if (closeLine())
        emit closed();
}

bool SerialComPort::closeLine()
{
    dropReceived();
    if (!serial_.isOpen()) {
        unlock();
        return false;
    }
    serial_.close();
    serial_.clearError();
    unlock(); // after the port's own descriptor: until it is closed the line is still in use
    qCDebug(lcLink) << "closed" << name_;
    return true;
}

void SerialComPort::clearBuffer(bool input, bool output)
{
    if (!serial_.isOpen())
        throw ComPortError("The port is not open");
    QSerialPort::Directions dirs;
    if (input) {
        dirs |= QSerialPort::Input;
        dropReceived();
    }
    if (output)
        dirs |= QSerialPort::Output;
    serial_.clear(dirs);
}

void SerialComPort::writeStr(const QByteArray& text)
{
    if (!serial_.isOpen())
        throw ComPortError("The port is not open");
    const qsizetype done = writeDirect(text);
    const qsizetype rest = text.size() - done;
    if (rest == 0)
        return;
    if (serial_.write(text.constData() + done, rest) != rest)
        throw ComPortError(serial_.errorString().toStdString());
    // The rest of a frame the driver took in part goes out when the line has room, as QSerialPort
    // writes its buffer; a frame it took nothing of is tried at once, so that a failing line
    // reports its error here.
    if (done == 0)
        serial_.flush();
}

// A frame is short and the driver's queue nearly always empty: one write(2) takes it whole.
// QSerialPort's own write would switch its write notifier on for every frame and off again on the
// next pass of the event loop. What the driver does not take at once, and every error, is left to
// QSerialPort, behind anything it still holds, so that the order stays.
qsizetype SerialComPort::writeDirect(const QByteArray& text)
{
#ifdef Q_OS_UNIX
    const int fd = serial_.handle();
    if (fd < 0 || serial_.bytesToWrite() > 0)
        return 0;
    return std::max<qint64>(platform::WriteSome(fd, text.constData(), text.size()), 0);
#else
    Q_UNUSED(text);
    return 0;
#endif
}

QStringList SerialComPort::enumComPorts() const
{
    QStringList names;
    if (portList_) {
        names = portList_();
    } else {
        const auto ports = QSerialPortInfo::availablePorts();
        for (const auto& info : ports)
            names << info.portName();
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

// A wake that finds both a reply and the tick that ends its wait due may hand the tick over
// before the port has been told of the bytes (GLib's loop may): what the driver holds is read
// first, so that a reply received within its wait still answers it.
void SerialComPort::deliverReceived()
{
    if (serial_.isOpen() && !serial_.waitForReadyRead(0))
        serial_.clearError();
    takeUnannounced();
    ComPort::deliverReceived();
}

// The chunk goes to `received` at once: no queued call, no extra pass of the loop, on the path
// every reply takes.
void SerialComPort::onReadyRead()
{
    const QByteArray chunk = readChunk();
    if (chunk.isEmpty())
        return;
    if (handling_ > 0 || receivedWaiting()) {
        queueReceived(chunk);
        return;
    }
    if (!watchingLoop_) {
        if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                    &SerialComPort::takeUnannounced);
            watchingLoop_ = true;
        }
    }
    ++handling_;
    emit received(chunk);
    --handling_;
    // Bytes that came while it was handled, and that no wait took, follow it in order.
    takeUnannounced();
}

// Bytes QSerialPort read while onReadyRead was on the stack: it announced them to nobody. They
// take the queued way, behind any chunk that waits already.
void SerialComPort::takeUnannounced()
{
    if (!serial_.isOpen() || serial_.bytesAvailable() == 0)
        return;
    queueReceived(readChunk());
}

// What the port holds, as one chunk; empty when it holds nothing.
QByteArray SerialComPort::readChunk()
{
    QByteArray chunk = serial_.readAll();
    if (!chunk.isEmpty()) {
        readErrorsInRow_ = 0;
        qCDebug(lcFrames) << "rx" << chunk;
    }
    return chunk;
}

void SerialComPort::onError(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::NoError:
        return;
    case QSerialPort::ResourceError:
        dropLine();
        return;
    case QSerialPort::ReadError:
        if (++readErrorsInRow_ >= MaxReadErrorsInRow)
            dropLine();
        return;
    default:
        // Write errors and unsupported line controls are not fatal: the request goes unanswered.
        qCDebug(lcLink) << "port error" << error << serial_.errorString();
        return;
    }
}

void SerialComPort::dropLine()
{
    if (!serial_.isOpen())
        return;
    qCDebug(lcLink) << "line lost:" << serial_.errorString();
    closeLine();
    emit lost();
}

} // namespace lumo
