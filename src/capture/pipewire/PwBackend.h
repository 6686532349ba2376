// The Linux capture backend over PipeWire: the camera nodes the desktop's
// media server shares, several programs at a time.
#pragma once

#include "PwSession.h"
#include "capture/PlainBackend.h"

#include <chrono>
#include <memory>

namespace capture::pipewire {

class PwBackend : public PlainBackend {
public:
    // library: null when libpipewire is not on the machine.
    explicit PwBackend(const PwLibrary* library = PwLibrary::Get(), int socket = -1);

    // The session with the daemon, connected again when the daemon went away
    // (tried at most every kRetryInterval); null when there is none. It may
    // still be starting: a daemon started on demand takes a while to answer.
    std::shared_ptr<PwSession> Session();
    static constexpr std::chrono::seconds kRetryInterval{5};
    // How long a starting session is waited for before the daemon counts as
    // not answering.
    static constexpr std::chrono::seconds kStartWait{10};

    // Fails with kPending while the daemon has not told its cameras yet, and
    // with kServiceNotActive when none answers.
    HResult EnumDeviceSources(Attributes* config,
                              std::vector<std::unique_ptr<Activate>>* devices) override;
    HResult CreateDeviceSource(Attributes* config, std::unique_ptr<MediaSource>* source) override;
    HResult CreateSourceReader(MediaSource* source, Attributes* config,
                               std::unique_ptr<SourceReader>* reader) override;
    std::u16string DescribeResult(HResult code) override;

private:
    // The session once it answered; the failure to report otherwise.
    HResult Answering(std::shared_ptr<PwSession>* session);

    const PwLibrary* library_;
    int socket_;
    std::shared_ptr<PwSession> session_;
    std::chrono::steady_clock::time_point lastAttempt_{};
    bool attempted_ = false;
};

}  // namespace capture::pipewire
