// SPDX-License-Identifier: BSD-2-Clause
// Runs one fuzz input through a decoder and aborts, with a message, on the
// first broken promise of the API.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavp6::fuzz {

// hostBuffers: the decoder gets watching host callbacks (HostBuffers) whose
// getBuffer answers as each record says; otherwise the library's own pool,
// and every status must equal that of the status model.
void runFuzzInput(const uint8_t *data, size_t size, bool hostBuffers);

} // namespace tavp6::fuzz
