// The driver for the configured reader model, with the model's settings.
#pragma once

#include "capture/CaptureSession.h"

namespace km {

// By the model number of the reader settings; raises for a model whose
// driver this build does not have.
std::unique_ptr<TScanner> CreateScanner(const TOMRParams& omr, serial::SerialPort& port, CaptureContext& context,
                                        CaptureDisplay* display);

} // namespace km
