// The fake device's controls: what its script lists, checked and stored as a
// driver would.
#pragma once

#include "FakeState.h"

#include <memory>

namespace capture::fake {

std::unique_ptr<CameraControls> MakeFakeControls(std::shared_ptr<State> state,
                                                 std::shared_ptr<SourceState> source);

}  // namespace capture::fake
