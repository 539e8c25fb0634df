// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start: the four windows, created in order.
#pragma once

// Creates Form1 (whose creation loads and sorts the data file), takes the lock on the data
// file's folder (warning when another running program holds it), then creates Form2, Form3
// and Form4, hidden. Application->Initialize must have run.
void CreateForms();
