// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start: the four windows, created in order.
#pragma once

// Creates Form1 (whose creation loads and sorts the data file), takes the lock on the data
// file's folder (warning when another running program or an import holds it, and trying again
// on a timer until it has it), then creates Form2, Form3 and Form4, hidden.
// Application->Initialize must have run.
void CreateForms();

// For the save: while another program or an import still holds the lock the start could not
// take (tried once more now), asks whether to save all the same; "Nie" aborts (EAbort).
void ConfirmSaveWhileAnotherHoldsTheCatalogue();
