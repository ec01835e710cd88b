// SPDX-License-Identifier: BSD-2-Clause
// The parts of the module tavp6._tavp6, each registered by its file.
#pragma once

#include <pybind11/pybind11.h>

namespace tavp6py {

void bindReader(pybind11::module_ &module);
void bindCodecs(pybind11::module_ &module);
void bindWriter(pybind11::module_ &module);

} // namespace tavp6py
