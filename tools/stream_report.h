// SPDX-License-Identifier: BSD-2-Clause
// The --info report: what the container says and what the frame headers tell.
#pragma once

#include <cstdio>
#include <string>

#include "container.h"

namespace tavp6tool {

void printStreamReport(FILE *to, const std::string &path, const VideoStream &stream);

} // namespace tavp6tool
