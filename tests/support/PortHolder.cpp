#include "support/PortHolder.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSerialPort>

#include <cstdio>

namespace lumo::test {

bool PortHolder::hold(const QString& path)
{
    process_.start(QCoreApplication::applicationFilePath(), {"--hold-port", path});
    return process_.waitForReadyRead(5000) && process_.readLine().trimmed() == "holding";
}

void PortHolder::release()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();
    process_.waitForFinished();
}

int HoldPortIfAsked(int argc, char** argv)
{
    if (argc != 3 || QByteArray(argv[1]) != "--hold-port")
        return -1;
    QCoreApplication app(argc, argv);
    QSerialPort port(QString::fromLocal8Bit(argv[2]));
    if (!port.open(QIODevice::ReadWrite))
        return 1;
    printf("holding\n");
    fflush(stdout);
    return app.exec();
}

} // namespace lumo::test
