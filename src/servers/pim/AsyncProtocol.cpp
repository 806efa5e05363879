// The line driver: autobaud, framing, reply timing and the AT-command dialer.
#include "servers/pim/AsyncProtocol.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

#include "platform/serial/SerialLine.h"
#include "servers/nlp/TraceFile.h"

namespace qor::pim {

// Drives one serial or modem line as a set of states on the event loop. OpenLine either sends
// autobaud characters until AnswerReceived marks the line open, or dials and lets OnModemLine wait
// for CONNECT. Bytes enter at OnReadable, and OnByte routes them by the state flags to the modem
// text, the handshake or the deframer, whose handler passes whole frames on. SendFrame writes at
// once or parks the frame behind a new handshake; the reply timer starts when the frame goes out.
// CloseLine clears the connection state, and OpenLine calls it first.
TAsyncProtocol::TAsyncProtocol(rpc::EventLoop& loop)
    : loop_(loop),
      autobaudTimer_(loop, kAutobaudInterval, [this] { AutobaudTimer(); }),
      replyTimer_(loop, rpc::Millis(10000),
                  [this] {
                      // The timers repeat until stopped, so without this one missing reply would
                      // be reported again and again.
                      replyTimer_.Stop();
                      Post([this] {
                          if (onTimeout) onTimeout();
                      });
                  }),
      dialTimer_(loop, kDialTimeout, [this] {
          dialTimer_.Stop();
          // EndCall gets no ending of its own here, because the dial failure has already been
          // posted; it adds only the "call finished".
          if (dialling_) {
              dialling_ = false;
              PostTapi(tapiDialFail);
              EndCall(std::nullopt);
          }
      }) {
    // On a dial-up line the modem's own lines ("NO CARRIER" when the far end hangs up) come between
    // frames.
    deframer_.SetOutsideByteHandler([this](std::uint8_t b) {
        // Only an answered dial-up call can bring modem text between frames. On a direct line, or
        // after the call has ended, stray bytes are ignored.
        if (settings.direct || !callUp_) return;
        if (b == '\r' || b == '\n') {
            if (modemText_.rfind("NO CARRIER", 0) == 0) CallDropped();
            modemText_.clear();
        } else if (modemText_.size() < 80) {
            modemText_ += static_cast<char>(b);
        }
    });
    deframer_.SetFrameHandler([this](std::vector<std::uint8_t> frame) {
        // A whole frame counts as the reply, whatever it holds, so the time-out is called off
        // before the owner is told.
        replyTimer_.Stop();
        if (tracing_ && ++frameCounter_ >= 25) {
            frameCounter_ = 0;
            SaveTrace();
        }
        Post([this, frame = std::move(frame)]() mutable {
            if (onData) onData(std::move(frame));
        });
    });
}

TAsyncProtocol::~TAsyncProtocol() {
    *alive_ = false;
    CloseLine();
}

void TAsyncProtocol::Post(std::function<void()> call) {
    // The queue may still hold this call when the object is gone. The weak pointer then fails to
    // lock, or the flag reads false during destruction, and the call is dropped without touching
    // `this`.
    std::weak_ptr<bool> alive = alive_;
    loop_.Post([alive, call = std::move(call)] {
        if (auto a = alive.lock(); a && *a) call();
    });
}

void TAsyncProtocol::PostTapi(int type) {
    Post([this, type] {
        if (onEvent) onEvent(spTapi, type);
    });
}

// Every call that was started ends with "call finished", after the way it ended (`how`) when given.
void TAsyncProtocol::EndCall(std::optional<int> how) {
    // The flag makes the ending a one-time event: a CloseLine after a dropped or failed call posts
    // nothing more.
    if (!callUp_) return;
    callUp_ = false;
    if (how) PostTapi(*how);
    PostTapi(tapiCallFinish);
}

// The far end hung up: the session hears it at once instead of after its reply time-outs.
void TAsyncProtocol::CallDropped() {
    opened_ = false;
    replyTimer_.Stop();
    modemText_.clear();
    EndCall(tapiDrop);
}

void TAsyncProtocol::SetTrace(bool on, std::string traceName) {
    tracing_ = on;
    traceName_ = std::move(traceName);
}

// "(0123) 45-67,8" is stored as "01234567,8". An unknown character throws before the setting is
// touched, so the earlier number stays. Since OpenLine puts the text into the ATD command, a
// carriage return must not get through here.
void TAsyncProtocol::SetPhoneNumber(const std::string& number) {
    std::string kept;
    for (char c : number) {
        if ((c >= '0' && c <= '9') || c == '*' || c == '#' || c == ',' || c == '+' || c == 'W' || c == 'P' ||
            c == 'T')
            kept += c;
        else if (c == ' ' || c == '-' || c == '(' || c == ')')
            continue;  // layout only
        else
            throw std::invalid_argument("Error translating phone number.");
    }
    settings.phoneNumber = kept;
}

void TAsyncProtocol::OpenLine() {
    CloseLine();
    opened_ = false;
    frameCounter_ = 0;
    fd_ = serial::OpenSerialPort(settings.device, settings.baudRate);
    loop_.WatchFd(fd_.Get(), POLLIN, [this](short revents) { OnReadable(revents); });
    if (!settings.direct) {
        // Set before the command is written, so that OnByte takes the echo and the result lines as
        // modem text.
        dialling_ = true;
        callUp_ = true;
        modemText_.clear();
        PostTapi(tapiCallStart);
        PostTapi(tapiDial);
        const std::string command = "ATD" + settings.phoneNumber + "\r";
        WriteLine(std::span(reinterpret_cast<const std::uint8_t*>(command.data()), command.size()), 'M');
        dialTimer_.Start();
        return;
    }
    tryCounter_ = 0;
    // The handshake that starts now also serves the first SendFrame, which therefore does not ask
    // for another one.
    firstSendAfterOpen_ = true;
    StartAutobaud();
}

void TAsyncProtocol::StartAutobaud() {
    autobaudRunning_ = true;
    autobaudTimer_.Restart();
    const std::uint8_t c = kAutobaudCharacter;
    WriteLine(std::span(&c, 1), 'B');
}

void TAsyncProtocol::AutobaudTimer() {
    // The first character went out in StartAutobaud, so autobaudTries counts the repeats. With 50
    // tries at 200 ms the repeats fill 10 seconds and the next tick reports the failure; with 0
    // the first tick does.
    if (tryCounter_ < settings.autobaudTries) {
        const std::uint8_t c = kAutobaudCharacter;
        WriteLine(std::span(&c, 1), 'B');
        ++tryCounter_;
        return;
    }
    autobaudTimer_.Stop();
    autobaudRunning_ = false;
    pendingFrame_.reset();  // the line did not answer: the frame is not sent
    Post([this] {
        if (onEvent) onEvent(spComPort, cpAutoBaudFailure);
        if (onErrorText) onErrorText("Autobaud Failure.");
    });
}

void TAsyncProtocol::AnswerReceived() {
    autobaudTimer_.Stop();
    autobaudRunning_ = false;
    // An answer to the opening handshake only reports the open line. An answer on a line already
    // open belongs to a handshake redone by SendFrame, whose frame is waiting.
    if (!opened_) {
        opened_ = true;
        Post([this] {
            if (onEvent) onEvent(spComPort, cpOpenSuccess);
        });
        return;
    }
    if (pendingFrame_) {
        auto frame = std::move(*pendingFrame_);
        pendingFrame_.reset();
        WriteLine(frame, 'T');
        // The reply time counts from here, not from SendFrame, so the handshake does not use it
        // up.
        replyTimer_.SetInterval(rpc::Millis(settings.replyTimeSeconds * 1000));
        replyTimer_.Restart();
    }
}

void TAsyncProtocol::OnReadable(short revents) {
    bool hungUp = false;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = serial::ReadAvailable(fd_.Get(), &hungUp);
    } catch (const serial::SerialError&) {
        hungUp = true;
    }
    if (!bytes.empty() && tracing_)
        trace_.push_back("R" + nlp::TraceTime(std::chrono::system_clock::now()) +
                         nlp::TraceBytes(bytes, bytes.size()));
    // Bytes that came before a hang-up are handled first, so a last frame or modem line is not
    // lost.
    for (std::uint8_t b : bytes) OnByte(b);
    if (hungUp || (revents & (POLLHUP | POLLERR) && bytes.empty())) {
        // The far end went away; stop watching so the loop does not spin on the hang-up.
        loop_.UnwatchFd(fd_.Get());
        if (!settings.direct && callUp_) {
            dialling_ = false;
            dialTimer_.Stop();
            CallDropped();
        }
    }
}

void TAsyncProtocol::OnByte(std::uint8_t b) {
    // The order of these tests is the state order: dialling, waiting to open, handshake redone,
    // data. Only in the last state do bytes reach the deframer; during a handshake other bytes are
    // discarded.
    if (dialling_) {
        if (b == '\r' || b == '\n') {
            if (!modemText_.empty()) OnModemLine(modemText_);
            modemText_.clear();
        } else if (modemText_.size() < 80) {
            // The cap keeps a line without an end from growing; the result words are matched at
            // the start, so 80 characters are enough.
            modemText_ += static_cast<char>(b);
        }
        return;
    }
    if (!opened_) {
        if (settings.direct && (b == kAutobaudAnswer || (b == 0x00 && autobaudRunning_))) AnswerReceived();
        return;
    }
    if (autobaudRunning_) {
        if (b == kAutobaudAnswer || b == 0x00) AnswerReceived();
        return;
    }
    deframer_.Feed(b);
}

void TAsyncProtocol::OnModemLine(const std::string& line) {
    // Results are matched by their beginning because modems add details, as in "CONNECT 9600".
    auto startsWith = [&line](std::string_view prefix) { return line.rfind(prefix, 0) == 0; };
    if (startsWith("CONNECT")) {
        dialling_ = false;
        dialTimer_.Stop();
        opened_ = true;
        modemText_.clear();
        PostTapi(tapiAnswer);
        PostTapi(tapiConnect);
        Post([this] {
            if (onEvent) onEvent(spComPort, cpOpenSuccess);
        });
    } else if (startsWith("BUSY")) {
        dialling_ = false;
        dialTimer_.Stop();
        PostTapi(tapiBusy);
        PostTapi(tapiDialFail);
        EndCall(std::nullopt);
    } else if (startsWith("NO CARRIER") || startsWith("NO DIALTONE") || startsWith("NO DIAL TONE") ||
               startsWith("NO ANSWER") || startsWith("ERROR")) {
        dialling_ = false;
        dialTimer_.Stop();
        PostTapi(tapiDialFail);
        EndCall(std::nullopt);
    }
    // Other lines (the echo of the command, "OK", ring texts) change nothing.
}

void TAsyncProtocol::SendFrame(std::span<const std::uint8_t> data, int bConnect) {
    // Encoding comes first, so refused data throws before a handshake is started or a timer
    // touched.
    std::vector<std::uint8_t> frame = EncodeLineFrame(data);  // refuses what a receiver cannot take
    if (!fd_) throw serial::SerialError("the line is not open");
    if (bConnect == 1 && settings.direct) {
        if (firstSendAfterOpen_) {
            firstSendAfterOpen_ = false;
        } else {
            // Redo the handshake; the frame goes when the line answers.
            pendingFrame_ = std::move(frame);
            // The counter starts again so that this handshake gets its full number of tries. The
            // frame waits in pendingFrame_, and AutobaudTimer discards it if no answer comes.
            tryCounter_ = 0;
            StartAutobaud();
            return;
        }
    }
    firstSendAfterOpen_ = false;
    WriteLine(frame, 'T');
    replyTimer_.SetInterval(rpc::Millis(settings.replyTimeSeconds * 1000));
    replyTimer_.Restart();
}

void TAsyncProtocol::WriteLine(std::span<const std::uint8_t> bytes, char direction) {
    if (tracing_) {
        // A line frame holds its NLP frame after the start byte and the length; trace it masked.
        std::vector<std::uint8_t> shown(bytes.begin(), bytes.end());
        // The sent bytes are unpacked again by a deframer of their own, which leaves the state of
        // deframer_ alone. If the data proves to be a re-logon frame, its masked form is traced
        // and `shown` is emptied, so the raw bytes are not traced as well.
        if (direction == 'T' && bytes.size() > 5) {
            LineDeframer inner;
            std::vector<std::uint8_t> data;
            inner.SetFrameHandler([&data](std::vector<std::uint8_t> f) { data = std::move(f); });
            inner.Feed(bytes);
            // Data that begins with 'L' has three bytes in front of the NLP frame.
            const std::size_t frameStart = !data.empty() && data[0] == 'L' ? 3 : 0;
            if (!nlp::RelogonPasswordBytes(data, frameStart).empty()) {
                trace_.push_back(std::string("T") + nlp::TraceTime(std::chrono::system_clock::now()) +
                                 "(re-logon frame, " + std::to_string(bytes.size()) + " bytes) " +
                                 nlp::TraceBytes(data, frameStart));
                shown.clear();
            }
        }
        if (!shown.empty())
            trace_.push_back(std::string(1, direction) + nlp::TraceTime(std::chrono::system_clock::now()) +
                             nlp::TraceBytes(shown, shown.size()));
    }
    serial::WriteAll(fd_.Get(), bytes);
}

void TAsyncProtocol::SaveTrace() {
    // The lines are kept after saving, so each save writes the whole trace so far under the same
    // name.
    if (!tracing_ || trace_.empty() || traceName_.empty()) return;
    try {
        nlp::SaveTraceFile(traceName_, trace_);
    } catch (const std::exception&) {
        // A trace that cannot be written must not stop the line.
    }
}

void TAsyncProtocol::CloseLine() {
    // Our own hang-up: a call still dialling is cancelled, an answered one dropped.
    EndCall(dialling_ ? tapiCancel : tapiDrop);
    opened_ = false;
    dialling_ = false;
    autobaudRunning_ = false;
    pendingFrame_.reset();
    autobaudTimer_.Stop();
    replyTimer_.Stop();
    dialTimer_.Stop();
    deframer_.Reset();
    if (fd_) {
        // The descriptor leaves the loop before it is closed; otherwise the loop would go on
        // polling a number the system may give to another file.
        loop_.UnwatchFd(fd_.Get());
        fd_.Reset();
    }
    SaveTrace();
}

}  // namespace qor::pim
