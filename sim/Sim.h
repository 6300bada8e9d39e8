#pragma once

#include "Device.h"
#include "Frame.h"
#include "Log.h"
#include "Pty.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <random>
#include <string>

namespace sim {

struct Options {
    int address = 1;
    std::string kind = "LUMO4-20";
    std::string link;
    int delayMs = 0;
    bool silent = false;
    bool broadcast = true; // answer requests to 255 as well
    bool noise = false;
    bool lowercase = false;
    int baud = 0; // answer only while the line runs at this speed; 0: at any speed
    std::string logFile;
    bool verbose = false;
    bool logMonotonic = false; // log stamps from the monotonic clock, in microseconds
};

// The virtual transmitter: one pty line, commands on standard input, one thread, one poll().
class Sim {
public:
    explicit Sim(const Options& options);
    // Runs until "quit" or a termination signal. Returns the exit code.
    int run();

private:
    using Clock = std::chrono::steady_clock;

    struct Chunk {
        Clock::time_point due;
        std::string data;
        std::string note;       // logged when the chunk has gone out
        bool endsReply = false; // the last chunk of a reply: counts it as answered
    };

    struct Stats {
        uint64_t requests = 0;   // good frames addressed to this device
        uint64_t answered = 0;   // replies written out completely
        uint64_t exceptions = 0; // of those, exception replies
        uint64_t bad = 0;        // bad LRC, bad form, malformed request
        uint64_t foreign = 0;    // good frames for other addresses
    };

    bool plug();
    void unplug();
    int pollTimeout() const;
    void readLine();
    void handleFrame(const ReceivedFrame& frame);
    void queueReply(const std::vector<uint8_t>& bytes);
    void push(Chunk chunk);
    std::string noise();
    void writeDue();
    void readStdin();

    // Commands on standard input (SimCommands.cpp).
    void command(const std::string& line);
    void say(const std::string& line);
    void ok() { say("ok"); }
    void error(const std::string& why) { say("error: " + why); }

    double now() const;

    Options options_;
    Device device_;
    Pty pty_;
    FrameReader reader_;
    Log log_;
    Stats stats_;
    Clock::time_point start_ = Clock::now();

    std::deque<Chunk> out_;
    size_t outBytes_ = 0;

    // Behaviour that the test commands change while running.
    int address_;
    bool silent_;
    bool broadcast_;
    int delayMs_;
    bool noise_;
    bool lowercase_;
    bool zeroAddress_ = false;
    uint8_t exceptionCode_ = 0; // 0: answer normally
    int splitGapMs_ = 0;        // 0: write each reply in one piece
    int loseEvery_ = 0;         // the reply of one request in this many never goes out; 0: none
    int repliesSinceLoss_ = 0;
    int baud_;

    std::minstd_rand random_{20};
    std::string stdinBuffer_;
    bool stdinOpen_ = true;
    bool quit_ = false;
    bool discardingLine_ = false;
    Clock::time_point quietUntil_{}; // the master is not polled before then (hang-up back-off)
};

} // namespace sim
