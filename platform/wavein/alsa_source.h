// Samples from an ALSA capture device.
#pragma once

#include <memory>
#include <string>

#include "platform/wavein/capture_device.h"

namespace wavein {

// Opens pcmName for capture in format; on failure returns null with the
// wave-input result code in *result (BADFORMAT when the device refuses the
// format, ALLOCATED when it is busy, NODRIVER when it cannot be opened).
std::unique_ptr<SampleSource> OpenAlsaSource(const std::string& pcmName, const WAVEFORMATEX& format,
                                             MMRESULT* result);

}  // namespace wavein
