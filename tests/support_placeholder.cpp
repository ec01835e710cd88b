// SPDX-License-Identifier: BSD-2-Clause
// Keeps the test targets buildable while a directory has no sources yet.
