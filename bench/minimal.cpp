// The start-up floor beside the tool's: a Qt Widgets program with one window and one combo box,
// nothing else. Prints "shown NS peak-kb KB" (the monotonic clock, when the event loop first
// runs after the window was shown) and ends.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <ctime>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* box = new QComboBox(&window);
    box->addItems({QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")});
    layout->addWidget(box);
    window.show();
    QTimer::singleShot(0, &app, [] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        long kb = -1;
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmHWM:"))
                    kb = line.mid(6).trimmed().split(' ').first().toLong();
        printf("shown %lld peak-kb %ld\n",
               static_cast<long long>(ts.tv_sec) * 1000000000 + ts.tv_nsec, kb);
        fflush(stdout);
        QCoreApplication::quit();
    });
    return app.exec();
}
