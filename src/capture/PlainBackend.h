// What a backend on a platform without a component runtime has in common:
// nothing to start or join, attribute stores and media types of the shared
// store, and a plain sleep. A backend built on it shows only its own parts.
#pragma once

#include "Capture.h"

namespace capture {

class PlainBackend : public Backend {
public:
    HResult InitializeCom() override;
    HResult Startup() override;
    HResult Shutdown() override;
    HResult CreateAttributes(std::uint32_t initialSize,
                             std::unique_ptr<Attributes>* store) override;
    HResult CreateMediaType(std::unique_ptr<MediaType>* type) override;
    void Sleep(std::uint32_t milliseconds) override;
};

}  // namespace capture
