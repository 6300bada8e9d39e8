// One transmitter the randomized operator works with: lumo-sim on its own line, and what the walker
// has told it, so that every verdict comes from the walker's own knowledge of the device and never
// from what the program reports about itself.
#pragma once

#include "support/SimProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTime>

#include <algorithm>

#include <stdexcept>

namespace lumo::test {

struct Failure {
    QString what;
};

[[noreturn]] inline void Fail(const QString& what) { throw Failure{what}; }
inline void Check(bool ok, const QString& what)
{
    if (!ok)
        Fail(what);
}

const QStringList FactoryNames{"4-20", "0-20", "0-5", "0-10", "P100", "TCK"};

// How a device meets the 50 ms reply wait of a connect or a search, judged from the delay the
// walker gave it. Between the two bounds the walker cannot tell, and does not judge.
enum class Timing { InTime, Unsure, Late };

struct Bounds {
    int inTimeMs; // a delay up to this is answered within the wait
    int lateMs;   // a delay from this on is not
};

// A request the transmitter logged, with whether it was carried out ("ignored" when silent, for
// another address and so on).
struct LoggedRequest {
    QString frame; // ":0106..." without CR LF
    bool taken = false;
};

struct Transmitter {
    QString name; // "A" or "B", for the steps' notes
    SimProcess sim;
    QString log;
    QString link; // the port name the operator uses: a link to the line
    qint64 logBytes = 0;
    QStringList names = FactoryNames;
    bool plugged = true, silent = false, exceptions = false, otherKind = false;
    int delayMs = 0;
    int loseEvery = 0;         // one reply in this many is lost; 0: none
    int refused = -1;          // a register it refuses (reads and writes of it), or -1
    int refusedValue = 0;      // what that register held before
    QElapsedTimer quietSince;  // valid while it does not answer the poll cycle
    QElapsedTimer polledSince; // valid while it answers every request in time for it

    // Answers the poll cycle's requests within their 490 ms.
    bool polled() const { return plugged && !silent && !exceptions && !otherKind && delayMs < 400; }
    // How it meets a 50 ms wait.
    Timing timing(const Bounds& b) const
    {
        const int d = delayMs;
        return d <= b.inTimeMs ? Timing::InTime : d >= b.lateMs ? Timing::Late : Timing::Unsure;
    }
    // Answers a request at all (late or not).
    bool answersAtAll() const { return plugged && !silent && !exceptions; }

    void changed()
    {
        if (polled())
            quietSince.invalidate();
        else if (!quietSince.isValid())
            quietSince.start();
        // A lost reply turns the indicator red until the next cycle: only a device that answers
        // every request must be shown green.
        if (!polled() || loseEvery || refused >= 0)
            polledSince.invalidate();
        else if (!polledSince.isValid())
            polledSince.start();
    }
    void command(const QString& line) { Check(sim.command(line), "lumo-sim refused: " + line); }
    int reg(int r)
    {
        bool ok = false;
        const int v = sim.query(QString("get 0x%1").arg(r, 0, 16)).toInt(&ok);
        Check(ok, QString("lumo-sim %1 did not tell register 0x%2").arg(name).arg(r, 0, 16));
        return v;
    }

    // The requests logged since the last call. A request the transmitter refused (an exception
    // reply, such as a mode past its list) counts as unanswered and turns the indicator red until
    // the next cycle, as a lost reply does: the time it may stay red starts again there.
    QList<LoggedRequest> newRequests()
    {
        QList<LoggedRequest> out;
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(logBytes))
            return out;
        const QByteArray data = f.readAll();
        const int end = data.lastIndexOf('\n') + 1; // whole lines only
        logBytes += end;
        for (const QByteArray& line : data.left(end).split('\n')) {
            const int tx = line.indexOf(" tx :");
            if (tx >= 0 && polledSince.isValid() && (line.mid(tx + 7, 1).toInt(nullptr, 16) & 8))
                polledSince.start();
            const int at = line.indexOf(" rx :");
            if (at < 0)
                continue;
            out.push_back({QString::fromLatin1(line.mid(at + 4)).section("\\r", 0, 0),
                           !line.contains(" ignored")});
        }
        return out;
    }
    qint64 logSize() const { return QFileInfo(log).size(); }
    // How long ago, by its own log, the transmitter received its last request (a day: none).
    int msSinceLastRequest() const
    {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly))
            return 24 * 3600 * 1000;
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
            if (line->mid(12, 4) != " rx ")
                continue;
            const QTime at = QTime::fromString(QString::fromLatin1(line->left(12)), "HH:mm:ss.zzz");
            int ms = at.msecsTo(QTime::currentTime());
            if (ms < 0)
                ms += 24 * 3600 * 1000; // past midnight
            return ms;
        }
        return 24 * 3600 * 1000;
    }
    // The longest the transmitter took, by its own log from byte `from` on, between a request
    // received and the reply sent to it (or now, for one not answered yet). A busy machine can hold a virtual transmitter back far
    // past the delay it was given; then it really was that late.
    int slowestReplyMs(qint64 from) const
    {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(from))
            return 0;
        int slowest = 0;
        QList<QTime> waiting; // requests received and not yet answered, oldest first
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QTime at = QTime::fromString(QString::fromLatin1(line.left(12)), "HH:mm:ss.zzz");
            if (!at.isValid())
                continue;
            const QByteArray what = line.mid(12, 4);
            if (what == " rx " && !line.contains(" ignored")) {
                waiting << at;
            } else if (what == " rep" && !waiting.isEmpty()) { // lost, or dropped
                waiting.removeFirst();
            } else if (what == " tx " && !waiting.isEmpty()) {
                int ms = waiting.takeFirst().msecsTo(at);
                if (ms < 0)
                    ms += 24 * 3600 * 1000; // past midnight
                slowest = std::max(slowest, ms);
            }
        }
        // A request still unanswered has waited until now.
        if (!waiting.isEmpty()) {
            int ms = waiting.first().msecsTo(QTime::currentTime());
            if (ms < 0)
                ms += 24 * 3600 * 1000;
            slowest = std::max(slowest, ms);
        }
        return slowest;
    }
    // Replies lost on the line from log byte `from` on.
    int lostRepliesSince(qint64 from) const
    {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(from))
            return 0;
        return f.readAll().count(" lost\n");
    }
    // Replies lost on the line so far.
    int lostReplies() const
    {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return f.readAll().count(" lost\n");
    }
};

} // namespace lumo::test
