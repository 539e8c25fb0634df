// SPDX-License-Identifier: GPL-3.0-or-later
// The unit of the targets that make the precompiled headers (cmake/precompiled.cmake): they
// compile nothing of their own.
