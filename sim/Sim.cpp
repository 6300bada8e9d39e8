/*
 * Runs the simulator's event loop. ppoll waits on standard input and the pseudo-terminal master.
 * readLine() feeds line bytes through FrameReader into handleFrame(), which filters each request
 * by address, silence and line speed before asking Device. queueReply() turns a reply into timed
 * chunks in out_, and writeDue() writes each chunk once it is due. Shared state (out_, outBytes_,
 * quietUntil_, stats_) ties these steps together; unplug() and plug() reset it.
 */
#include "Sim.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace sim {

namespace {

// Set by the handler and tested by the loop.
volatile sig_atomic_t stopSignal = 0;

void onStopSignal(int signal) { stopSignal = signal; }

// The cap on queued reply bytes, checked in queueReply().
constexpr size_t MaxPendingOutput = 64 * 1024;
constexpr size_t MaxCommandLine = 4096;
constexpr auto HangupBackoff = std::chrono::milliseconds(100);

std::string hex(const std::vector<uint8_t>& bytes, size_t from)
{
    std::string out;
    char pair[4];
    for (size_t i = from; i < bytes.size(); ++i) {
        snprintf(pair, sizeof pair, "%02X", bytes[i]);
        out += pair;
    }
    return out;
}

} // namespace

// findKind() returns nullptr for an unknown name, so options.kind must name one of deviceKinds().
Sim::Sim(const Options& options)
    : options_(options), device_(*findKind(options.kind)), address_(options.address),
      silent_(options.silent), broadcast_(options.broadcast), delayMs_(options.delayMs),
      noise_(options.noise), lowercase_(options.lowercase), baud_(options.baud)
{
}

// Seconds since start_. This is the time the device's wave reading follows.
double Sim::now() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

int Sim::run()
{
    if (!options_.logFile.empty() && !log_.openFile(options_.logFile)) {
        fprintf(stderr, "lumo-sim: cannot write the log file %s\n", options_.logFile.c_str());
        return 2;
    }
    log_.setVerbose(options_.verbose);
    log_.setMonotonic(options_.logMonotonic);

    // Termination signals are only let through while poll() waits, so none is lost between
    // checking the flag and going to sleep.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigset_t stopSet, waitMask;
    sigemptyset(&stopSet);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(s, &action, nullptr);
        sigaddset(&stopSet, s);
    }
    // waitMask receives the previous mask. ppoll installs it only while waiting, so a stop signal
    // interrupts the wait rather than arriving between the flag test and the sleep.
    sigprocmask(SIG_BLOCK, &stopSet, &waitMask);

    if (!plug())
        return 1;
    log_.line(std::string("started as ") + device_.kind().name + " at address " +
              std::to_string(address_));

    while (!quit_ && stopSignal == 0) {
        pollfd fds[2];
        nfds_t count = 0;
        int stdinIndex = -1, lineIndex = -1;
        if (stdinOpen_) {
            stdinIndex = static_cast<int>(count);
            fds[count++] = {STDIN_FILENO, POLLIN, 0};
        }
        // During the back-off after a hang-up the master is left out of the poll, which would
        // otherwise wake at once with POLLHUP.
        if (pty_.isOpen() && Clock::now() >= quietUntil_) {
            lineIndex = static_cast<int>(count);
            short events = POLLIN;
            // POLLOUT is asked for only when the first chunk is due. A writable master would
            // otherwise wake the loop constantly.
            if (!out_.empty() && out_.front().due <= Clock::now())
                events |= POLLOUT;
            fds[count++] = {pty_.masterFd(), events, 0};
        }
        const int timeoutMs = pollTimeout();
        // Example: 1500 ms becomes 1 s plus 500000000 ns.
        timespec timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
        const int ready = ppoll(fds, count, timeoutMs < 0 ? nullptr : &timeout, &waitMask);
        if (ready < 0 && errno != EINTR) {
            perror("lumo-sim: poll");
            return 1;
        }
        if (ready > 0 && stdinIndex >= 0 && fds[stdinIndex].revents != 0)
            readStdin();
        // isOpen() is tested again because the standard-input commands have run just before.
        if (ready > 0 && lineIndex >= 0 && pty_.isOpen()) {
            const short revents = fds[lineIndex].revents;
            if (revents & (POLLIN | POLLHUP | POLLERR))
                readLine();
        }
        // Runs on every pass, including a timeout, since timeouts are set by chunk due times.
        writeDue();
    }
    if (stopSignal != 0)
        log_.line("stopped by signal " + std::to_string(stopSignal));
    pty_.close();
    return 0;
}

bool Sim::plug()
{
    const std::string error = pty_.open(options_.link);
    if (!error.empty()) {
        fprintf(stderr, "lumo-sim: %s\n", error.c_str());
        return false;
    }
    reader_.clear();
    // Clears any hang-up back-off, so the new line is polled at once.
    quietUntil_ = {};
    log_.line("line " + pty_.path() +
              (options_.link.empty() ? std::string() : " linked at " + options_.link));
    say(pty_.path());
    return true;
}

void Sim::unplug()
{
    pty_.close();
    // Queued replies for the old line are discarded and the byte count is reset.
    out_.clear();
    outBytes_ = 0;
    reader_.clear();
    log_.line("line closed");
}

int Sim::pollTimeout() const
{
    const auto current = Clock::now();
    auto wake = Clock::time_point::max();
    if (pty_.isOpen() && !out_.empty() && out_.front().due > current)
        wake = out_.front().due;
    if (pty_.isOpen() && quietUntil_ > current && quietUntil_ < wake)
        wake = quietUntil_;
    // -1 tells ppoll to wait with no deadline.
    if (wake == Clock::time_point::max())
        return -1;
    // Rounding up keeps the wake from coming early. A 0.2 ms wait becomes 1 ms, not a zero-timeout
    // spin.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wake - current).count();
    return static_cast<int>(ms);
}

void Sim::readLine()
{
    char buffer[4096];
    const ssize_t n = read(pty_.masterFd(), buffer, sizeof buffer);
    if (n > 0) {
        ReceivedFrame frame;
        for (ssize_t i = 0; i < n; ++i) {
            if (reader_.feed(buffer[i], frame))
                handleFrame(frame);
        }
        return;
    }
    // End of file or any other error is treated as a hang-up.
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // Hang-up (nobody on the slave side): look again a little later instead of spinning.
    quietUntil_ = Clock::now() + HangupBackoff;
}

void Sim::handleFrame(const ReceivedFrame& frame)
{
    const std::string text = escaped(frame.text);
    if (!frame.ok) {
        ++stats_.bad;
        log_.line("rx " + text + " ignored: " + frame.error);
        return;
    }
    const uint8_t address = frame.bytes[0];
    // Address 255 is accepted only when broadcast replies are enabled.
    if (address != address_ && !(address == 255 && broadcast_)) {
        ++stats_.foreign;
        log_.line("rx " + text + " ignored: for address " + std::to_string(address));
        return;
    }
    // Silent and speed-mismatched requests count as requests but get no reply.
    if (silent_) {
        ++stats_.requests;
        log_.line("rx " + text + " ignored: silent");
        return;
    }
    const int lineBaud = pty_.baudRate();
    // A configured baud of 0 accepts any line speed.
    if (baud_ != 0 && lineBaud != baud_) {
        ++stats_.requests;
        log_.line("rx " + text + " ignored: line at " + std::to_string(lineBaud) + " baud");
        return;
    }
    // Drops the address byte. parseFrame() guarantees at least address and function, so request[0]
    // exists.
    const Pdu request(frame.bytes.begin() + 1, frame.bytes.end());
    std::optional<Pdu> response;
    // A forced exception code answers every function without touching the device, so nothing is
    // written.
    if (exceptionCode_ != 0)
        response = Pdu{static_cast<uint8_t>(request[0] | 0x80), exceptionCode_};
    else
        response = device_.handle(request, now());
    if (!response) {
        ++stats_.bad;
        log_.line("rx " + text + " ignored: malformed request");
        return;
    }
    ++stats_.requests;
    log_.line("rx " + text);
    std::vector<uint8_t> reply(response->size() + 1);
    // With zeroAddress_ the reply carries address 0 instead of the device's own.
    reply[0] = zeroAddress_ ? 0 : static_cast<uint8_t>(address_);
    std::copy(response->begin(), response->end(), reply.begin() + 1);
    if ((*response)[0] & 0x80)
        ++stats_.exceptions;
    // A reply lost on the line: the request has been carried out all the same.
    if (loseEvery_ > 0 && ++repliesSinceLoss_ >= loseEvery_) {
        repliesSinceLoss_ = 0;
        log_.line("reply " + hex(reply, 0) + " lost");
        return;
    }
    queueReply(reply);
}

void Sim::queueReply(const std::vector<uint8_t>& bytes)
{
    // The check comes before adding, so the queue can exceed the cap by at most one reply.
    if (outBytes_ > MaxPendingOutput) {
        log_.line("reply " + hex(bytes, 0) + " dropped: nobody reads the line");
        return;
    }
    // Noise before the frame never contains ":", so the client's reader still finds the frame
    // start.
    const std::string text = (noise_ ? noise() : std::string()) + encodeFrame(bytes, lowercase_);
    const std::string note = "tx " + escaped(text);
    auto due = Clock::now() + std::chrono::milliseconds(delayMs_);
    // Each byte becomes its own chunk, spaced splitGapMs_ apart. Only the last chunk carries the
    // note and endsReply, so `answered` counts once per reply.
    if (splitGapMs_ > 0) {
        for (size_t i = 0; i + 1 < text.size(); ++i) {
            push({due, text.substr(i, 1), {}, false});
            due += std::chrono::milliseconds(splitGapMs_);
        }
        push({due, text.substr(text.size() - 1), note, true});
    } else {
        push({due, text, note, true});
    }
    if (noise_) {
        const std::string after = noise();
        // Trailing noise is due 1 ms after the reply's last byte.
        push({due + std::chrono::milliseconds(1), after, "tx " + escaped(after), false});
    }
}

void Sim::push(Chunk chunk)
{
    outBytes_ += chunk.data.size();
    out_.push_back(std::move(chunk));
}

// A few bytes of garbage with no ":" among them, so that they never start a frame.
std::string Sim::noise()
{
    // One to six bytes.
    std::string bytes(1 + random_() % 6, '\0');
    for (char& c : bytes) {
        do
            c = static_cast<char>(random_() & 0xFF);
        while (c == ':');
    }
    return bytes;
}

void Sim::writeDue()
{
    // Writes every chunk that is already due, not just the first.
    while (pty_.isOpen() && !out_.empty() && out_.front().due <= Clock::now()) {
        Chunk& chunk = out_.front();
        const ssize_t n = write(pty_.masterFd(), chunk.data.data(), chunk.data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                return; // full: poll() tells when there is room again
            log_.line(std::string("write failed, replies dropped: ") + strerror(errno));
            out_.clear();
            outBytes_ = 0;
            return;
        }
        outBytes_ -= static_cast<size_t>(n);
        // On a partial write the unwritten tail stays at the front for the next POLLOUT.
        if (static_cast<size_t>(n) < chunk.data.size()) {
            chunk.data.erase(0, static_cast<size_t>(n));
            return;
        }
        if (chunk.endsReply)
            ++stats_.answered;
        if (!chunk.note.empty())
            log_.line(chunk.note);
        out_.pop_front();
    }
}

void Sim::readStdin()
{
    char buffer[1024];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // n == 0 is end of file. Standard input is then dropped from the poll while the line keeps
    // working.
    if (n <= 0) {
        // Keep running: the demo starts the simulator with no input at all.
        stdinOpen_ = false;
        log_.line("standard input closed");
        return;
    }
    stdinBuffer_.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = stdinBuffer_.find('\n')) != std::string::npos) {
        std::string line = stdinBuffer_.substr(0, end);
        stdinBuffer_.erase(0, end + 1);
        // After an overlong line, everything up to the next newline belongs to it and is
        // discarded.
        if (discardingLine_) {
            discardingLine_ = false;
            continue;
        }
        // Accepts CR LF line ends as well as LF.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        command(line);
    }
    // Checked after the complete lines are removed, so only an unfinished tail longer than 4096
    // bytes triggers this.
    if (stdinBuffer_.size() > MaxCommandLine) {
        stdinBuffer_.clear();
        discardingLine_ = true;
        error("line too long");
    }
}

} // namespace sim
